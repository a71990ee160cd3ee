// The one failure type of the program: a run-time error number and its message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// The run-time error numbers the console and file layer raise.
namespace err {
inline constexpr int ILLEGAL_FUNCTION_CALL = 5;
inline constexpr int OUT_OF_MEMORY = 7;
inline constexpr int DEVICE_FAULT = 25;
inline constexpr int OUT_OF_PAPER = 27;
inline constexpr int BAD_FILE_NAME_OR_NUMBER = 52;
inline constexpr int FILE_NOT_FOUND = 53;
inline constexpr int BAD_FILE_MODE = 54;
inline constexpr int FILE_ALREADY_OPEN = 55;
inline constexpr int DEVICE_IO_ERROR = 57;
inline constexpr int DISK_FULL = 61;
inline constexpr int INPUT_PAST_END_OF_FILE = 62;
inline constexpr int BAD_FILE_NAME = 64;
inline constexpr int TOO_MANY_FILES = 67;
inline constexpr int DEVICE_UNAVAILABLE = 68;
inline constexpr int PERMISSION_DENIED = 70;
inline constexpr int DISK_NOT_READY = 71;
inline constexpr int DISK_MEDIA_ERROR = 72;
inline constexpr int PATH_FILE_ACCESS_ERROR = 75;
inline constexpr int PATH_NOT_FOUND = 76;
}  // namespace err

// The message text of an error number; empty when the number has none.
std::string_view errorMessage(int number);

// Why a file operation failed, in the terms the operator can act on: the file as the program
// names it, where that leads on the host, and the host's own words for what went wrong.
struct FailureReason {
  std::string dosPath;   // as the program names it: "c:\qx\work\callers.log"; "" when unknown
  std::string hostPath;  // relative to the drive's root: "qx/work/CALLERS.LOG"; "" when unknown
  std::string text;      // "Permission denied" as strerror words it, or the program's own words
  // The file is simply not in its directory (a night without callers, a file the board did not
  // leave): the usual case, not worth telling.
  bool fileMissing = false;
};

class RunError {
 public:
  // Records `number`, its message, and the code address of the place that raised it.
  [[gnu::noinline]] explicit RunError(int number);
  // A failure with a message of its own (tests and the host layer's rare cases).
  RunError(int number, std::string message, std::uint32_t address = 0);

  int number() const { return number_; }
  // The message text, or "Unprintable error" when the number has none.
  const std::string& message() const { return message_; }
  // Where the failure was raised, as an offset into the program's code.
  std::uint32_t address() const { return address_; }

  // Why the failure happened; null when nobody said. The file layer gives every failure of a file
  // operation a reason.
  const FailureReason* reason() const { return reason_ ? &*reason_ : nullptr; }
  // Each of these fills its part of the reason unless it is filled already, so the place that
  // knows most (the host call that failed) speaks first and the callers around it add the rest.
  RunError& withReason(std::string_view text);
  RunError& withHostPath(std::string_view hostPath);
  RunError& withDosPath(std::string_view dosPath);
  // Marks the failure as the file simply not being in its directory.
  RunError& asFileMissing();

 private:
  FailureReason& reasonToFill();

  int number_;
  std::string message_;
  std::uint32_t address_;
  std::optional<FailureReason> reason_;
};

}  // namespace vantrel
