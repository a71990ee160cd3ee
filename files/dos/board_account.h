// Whose drive it is: the board's account owns the board's directories, and a run may do there
// only what that account could do itself.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "files/dos/dos_drive.h"

namespace vantrel {

struct BoardAccount {
  std::uint32_t user = 0;
  std::uint32_t group = 0;  // the directory's group, for an account the host cannot name
};

// The owner of the first of `directories` (DOS paths) that is a directory not owned by root, as
// `drive` sees it; root when there is none. Failures to look count as nothing found.
BoardAccount findBoardAccount(DosDrive& drive, std::span<const std::string_view> directories);

}  // namespace vantrel
