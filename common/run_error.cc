/*
 * Turns a run-time error number into a throwable failure that carries its message, the place that
 * raised it and, on request, a reason. The constructors settle number, message and address once;
 * the reason stays absent until the first call that adds to it. Those calls return the same
 * object, so they can be chained in any order as the failure passes up through its callers.
 */
#include "common/run_error.h"

#include <array>
#include <cstdint>
#include <utility>

extern "C" char __executable_start;  // provided by the linker: the first byte of the program image

namespace vantrel {
namespace {

struct MessageEntry {
  int number;
  std::string_view text;
};

constexpr std::array MESSAGES{
    MessageEntry{err::ILLEGAL_FUNCTION_CALL, "Illegal function call"},
    MessageEntry{err::OUT_OF_MEMORY, "Out of memory"},
    MessageEntry{err::DEVICE_FAULT, "Device fault"},
    MessageEntry{err::OUT_OF_PAPER, "Out of paper"},
    MessageEntry{err::BAD_FILE_NAME_OR_NUMBER, "Bad file name or number"},
    MessageEntry{err::FILE_NOT_FOUND, "File not found"},
    MessageEntry{err::BAD_FILE_MODE, "Bad file mode"},
    MessageEntry{err::FILE_ALREADY_OPEN, "File already open"},
    MessageEntry{err::DEVICE_IO_ERROR, "Device I/O error"},
    MessageEntry{err::DISK_FULL, "Disk full"},
    MessageEntry{err::INPUT_PAST_END_OF_FILE, "Input past end of file"},
    MessageEntry{err::BAD_FILE_NAME, "Bad file name"},
    MessageEntry{err::TOO_MANY_FILES, "Too many files"},
    MessageEntry{err::DEVICE_UNAVAILABLE, "Device unavailable"},
    MessageEntry{err::PERMISSION_DENIED, "Permission denied"},
    MessageEntry{err::DISK_NOT_READY, "Disk not ready"},
    MessageEntry{err::DISK_MEDIA_ERROR, "Disk-media error"},
    MessageEntry{err::PATH_FILE_ACCESS_ERROR, "Path/File access error"},
    MessageEntry{err::PATH_NOT_FOUND, "Path not found"},
};

// The fallback is applied here, so errorMessage can still tell its callers by an empty view that a
// number has no entry.
std::string messageFor(int number) {
  std::string_view text = errorMessage(number);
  return std::string(text.empty() ? "Unprintable error" : text);
}

}  // namespace

// The views point at string literals, so they stay valid for the whole run.
std::string_view errorMessage(int number) {
  for (const auto& entry : MESSAGES) {
    if (entry.number == number) return entry.text;
  }
  return {};
}

// Subtracting the image's start makes the address independent of where the program was loaded: a
// return address of 0x555555561234 in an image at 0x555555554000 gives 0xD234, shown as 0000:D234.
// The constructor must not be inlined, or the return address would belong to a caller further out.
RunError::RunError(int number)
    : number_(number),
      message_(messageFor(number)),
      address_(
          static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)) -
                                     reinterpret_cast<std::uintptr_t>(&__executable_start))) {}

RunError::RunError(int number, std::string message, std::uint32_t address)
    : number_(number), message_(std::move(message)), address_(address) {}

FailureReason& RunError::reasonToFill() {
  if (!reason_) reason_.emplace();
  return *reason_;
}

// An empty string counts as unfilled, so passing one leaves the field open to a later caller.
RunError& RunError::withReason(std::string_view text) {
  FailureReason& reason = reasonToFill();
  if (reason.text.empty()) reason.text = text;
  return *this;
}

RunError& RunError::withHostPath(std::string_view hostPath) {
  FailureReason& reason = reasonToFill();
  if (reason.hostPath.empty()) reason.hostPath = hostPath;
  return *this;
}

RunError& RunError::withDosPath(std::string_view dosPath) {
  FailureReason& reason = reasonToFill();
  if (reason.dosPath.empty()) reason.dosPath = dosPath;
  return *this;
}

// Creates the reason if need be, so reason() is no longer null even when no text or path was
// given.
RunError& RunError::asFileMissing() {
  reasonToFill().fileMissing = true;
  return *this;
}

}  // namespace vantrel
