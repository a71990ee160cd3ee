// The dry run: what a run would do now, told and not done.
#pragma once

#include <string>
#include <vector>

#include "files/host/host_file_system.h"
#include "files/host/host_permissions.h"

namespace vantrel {

// Goes through the whole run over the drive behind `real` with nothing changed: no file is
// deleted, created, written or synced, nothing is shown and nothing pauses. The run's own code
// decides every stage (matching, attributes, where appending starts, the items of the list);
// `permissions` stands in for the host's answer to what would change the drive. Gives one line
// per stage: the DOS path, the host path it leads to, and what would happen and why.
std::vector<std::string> dryRun(HostFileSystem& real, HostPermissions& permissions);

}  // namespace vantrel
