#include "cleanup/stage_listener.h"

namespace vantrel {

bool isWorthTelling(const RunError& error) {
  const FailureReason* reason = error.reason();
  return reason != nullptr && !reason->fileMissing && !reason->text.empty();
}

std::string failureReasonLine(const RunError& error) {
  std::string line = "vantrel: ";
  if (const FailureReason* reason = error.reason()) {
    if (!reason->dosPath.empty()) {
      line += reason->dosPath;
      if (!reason->hostPath.empty()) line += " (" + reason->hostPath + ")";
      line += ": ";
    }
    line += reason->text.empty() ? error.message() : reason->text;
  } else {
    line += error.message();
  }
  line += " (error " + std::to_string(error.number()) + ")";
  return line;
}

void FailureReasonWriter::stageFailed(const Stage&, const RunError& error) {
  if (isWorthTelling(error)) errors_.writeLine(failureReasonLine(error));
}

}  // namespace vantrel
