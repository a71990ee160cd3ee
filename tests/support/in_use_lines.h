// What a run and the dry run say of a file that another process has open: a sharing violation,
// DOS error 70, the stage's failure.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>

namespace vantrel::test {

// Whether `err` is the one reason line of a run that found the file `dosPath` (`hostPath` on the
// host) open in another process: a sharing violation, DOS error 70.
inline testing::AssertionResult saysInUse(std::string_view err, std::string_view dosPath,
                                          std::string_view hostPath) {
  const std::string head =
      "vantrel: " + std::string(dosPath) + " (" + std::string(hostPath) + "): ";
  const bool oneLine = !err.empty() && err.find('\n') == err.size() - 1;
  if (oneLine && err.starts_with(head) && err.find("another process has it open") != err.npos &&
      err.ends_with(" (error 70)\n"))
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << "standard error is \"" << err << "\", not one line \""
                                     << head << "...another process has it open... (error 70)\"";
}

// The dry run's line of stage `stage` in its output `out`; empty when there is none.
inline std::string dryRunLine(const std::string& out, int stage) {
  const std::string head = "stage " + std::to_string(stage) + ": ";
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(head)) return line;
  }
  return "";
}

// Whether the dry run's line `line` names the file `dosPath` (`hostPath` on the host), says what
// would come of it, `outcome` ("would not be deleted", "nothing would be appended"), and that
// another process has it open.
inline testing::AssertionResult predictsInUse(std::string_view line, std::string_view dosPath,
                                              std::string_view hostPath, std::string_view outcome) {
  const std::string file = std::string(dosPath) + " (" + std::string(hostPath) + "): ";
  const std::size_t at = line.find(": ");
  if (at != line.npos && line.substr(at + 2).starts_with(file) && line.find(outcome) != line.npos &&
      line.find("another process has it open") != line.npos && line.find("(error 70)") != line.npos)
    return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << "the dry run says \"" << line << "\", not \"" << file << "..." << outcome
         << "...another process has it open...(error 70)...\"";
}

}  // namespace vantrel::test
