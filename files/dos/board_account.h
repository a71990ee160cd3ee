// Whose drive it is: the board's account owns the board's directories, and a run may do there
// only what that account could do itself.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "files/dos/dos_drive.h"

namespace vantrel {

struct BoardAccount {
  std::uint32_t user = 0;
  std::uint32_t group = 0;  // the directory's group, for an account the host cannot name
};

// Holds the board directory named `name` (its last part in DOS) as DOS found it, `found`, or
// where DOS found none there (null), that there is none; says what the host says of the
// directory held, nothing where it holds none.
using HoldDirectory =
    std::function<std::optional<HostAttributes>(std::string_view name, const DosEntry* found)>;

// Finds `directories` (DOS paths, each inside the one before) as DOS takes them, listing each
// parent once and walking nothing twice, and has `hold` hold each in turn, up to the first that
// is not found, no directory, or not held. Whose drive it is: the owner of the first held
// directory not owned by root, as the host says of it once held; root when there is none.
// Failures to look count as nothing found.
BoardAccount findBoardAccount(DosDrive& drive, std::span<const std::string_view> directories,
                              const HoldDirectory& hold);

}  // namespace vantrel
