// What the board's account could do itself, judged as the kernel judges an account without
// capabilities: by the owner, group and permission bits of the very file or directory a run has
// open (access control lists, file flags and security modules are not asked). A run that is not
// the board's own does nothing in the drive that the board's account could not.
#pragma once

#include <sys/stat.h>

#include <string>

#include "files/host/host_file_system.h"
#include "files/host/run_rights.h"

namespace vantrel {

// Each gives 0 when `rights` judge as no account or the board's account may, else the HostError
// code of the refusal.

// Reading the open file `file` (Read), or reading and writing it (ReadWrite).
int boardRefusesOpening(const RunRights& rights, const struct stat& file, OpenMode mode);
// Making a new entry in the open directory `directory`.
int boardRefusesCreating(const RunRights& rights, int directory);
// Removing the entry `name` from the open directory `directory`: writing and searching the
// directory, and in a sticky directory owning the entry or the directory.
int boardRefusesDeleting(const RunRights& rights, int directory, const std::string& name);

}  // namespace vantrel
