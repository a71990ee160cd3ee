#include "files/dos/board_account.h"

#include <string>
#include <vector>

#include "common/run_error.h"

namespace vantrel {

BoardAccount findBoardAccount(DosDrive& drive, std::span<const std::string_view> directories,
                              const HoldDirectory& hold) {
  BoardAccount board;
  bool owned = false;
  std::string parent;  // the host directory the next one is in: the root first
  for (std::string_view directory : directories) {
    const PreparedPath path = normalizePath(directory);
    std::vector<DosEntry> entries;
    try {
      entries = drive.entriesIn(parent, path.directoryPart(), path.lastPart());
    } catch (const RunError&) {
      entries.clear();  // not to be looked at: not the board's
    }
    const DosEntry* found =
        !entries.empty() && entries.front().isDirectory() ? &entries.front() : nullptr;
    const std::optional<HostAttributes> held = hold(path.lastPart(), found);
    if (found == nullptr || !held) break;
    if (!owned && held->owner != 0) {
      board = {held->owner, held->group};
      owned = true;
    }
    parent = entries.front().hostPath;
  }
  return board;
}

}  // namespace vantrel
