#include "files/dos/board_account.h"

#include "common/run_error.h"

namespace vantrel {

BoardAccount findBoardAccount(DosDrive& drive, std::span<const std::string_view> directories) {
  for (std::string_view directory : directories) {
    try {
      const DosLookup found = drive.lookUp(normalizePath(directory));
      if (found.entries.empty() || !found.entries.front().isDirectory()) continue;
      const HostAttributes& host = found.entries.front().host;
      if (host.owner != 0) return {host.owner, host.group};
    } catch (const RunError&) {
      // Not to be looked at: not the board's.
    }
  }
  return {};
}

}  // namespace vantrel
