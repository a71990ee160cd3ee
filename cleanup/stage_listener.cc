/*
 * Words failures for people; the writer at the end passes on only those worth telling, as one
 * printable line each.
 */
#include "cleanup/stage_listener.h"

#include "common/printable_text.h"

namespace vantrel {

// A reason with an empty text is kept quiet too, although failureReasonText could still word it
// from the message.
bool isWorthTelling(const RunError& error) {
  const FailureReason* reason = error.reason();
  return reason != nullptr && !reason->fileMissing && !reason->text.empty();
}

std::string namedFile(std::string_view dosPath, std::string_view hostPath) {
  std::string name(dosPath);
  if (!hostPath.empty()) name += " (" + std::string(hostPath) + ")";
  return name;
}

std::string failureReasonText(const RunError& error) {
  std::string text;
  if (const FailureReason* reason = error.reason()) {
    if (!reason->dosPath.empty()) text = namedFile(reason->dosPath, reason->hostPath) + ": ";
    // A known DOS path stays in front even when the message stands in for an empty reason text.
    text += reason->text.empty() ? error.message() : reason->text;
  } else {
    text = error.message();
  }
  return text + " (error " + std::to_string(error.number()) + ")";
}

std::string failureReasonLine(const RunError& error) {
  return "vantrel: " + failureReasonText(error);
}

void FailureReasonWriter::stageFailed(const Stage&, const RunError& error) {
  // Host names may hold any byte: none may reach a terminal raw.
  if (isWorthTelling(error)) errors_.writeLine(printableText(failureReasonLine(error)));
}

}  // namespace vantrel
