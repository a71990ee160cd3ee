// A drive for the dry run in a real temporary directory, with the host's permissions refusing
// some calls as the host would refuse them to an account, and the lines the dry run tells of it.
#pragma once

#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "files/host/host_file_system.h"
#include "files/host/host_permissions.h"
#include "platform/files/posix_file_system.h"
#include "support/temp_dir.h"

namespace vantrel::test::dry_run_drives {

using Lines = std::vector<std::string>;

inline const std::string OLD_LOG = "old caller\r\n";

// The host's permissions, with some calls refused as the host would refuse them to an account.
class RefusingPermissions final : public HostPermissions {
 public:
  explicit RefusingPermissions(HostPermissions& real) : real_(real) {}
  std::map<std::string, int> removeRefused, writeRefused, createRefused;

  std::optional<FileIdentity> checkRemove(const std::string& path) override {
    refuse(removeRefused, path);
    return real_.checkRemove(path);
  }
  void checkOpenForWriting(const std::string& path) override {
    refuse(writeRefused, path);
    real_.checkOpenForWriting(path);
  }
  void checkCreate(const std::string& path) override {
    refuse(createRefused, path);
    real_.checkCreate(path);
  }
  void checkNotInUse(const std::string& path) override { real_.checkNotInUse(path); }
  void checkNames(HostFile file, std::span<const FileIdentity> removed) override {
    real_.checkNames(file, removed);
  }
  bool leadsThrough(const std::string& path, std::span<const std::string> removed) override {
    return real_.leadsThrough(path, removed);
  }

 private:
  static void refuse(const std::map<std::string, int>& refused, const std::string& path) {
    if (auto found = refused.find(path); found != refused.end()) throw HostError{found->second};
  }
  HostPermissions& real_;
};

struct Drive {
  TempDir dir;
  PosixFileSystem disk{dir.path().string()};
  RefusingPermissions permissions{disk};
};

inline const std::string MISSING_1_TO_6[] = {
    "stage 1: c:\\qx\\qxdoors.dat (qx/QXDOORS.DAT): missing, nothing to delete",
    "stage 2: c:\\qx\\qxmain.dat (qx/QXMAIN.DAT): missing, nothing to delete",
    "stage 3: c:\\qx\\QXMESS.DAT (qx/QXMESS.DAT): missing, nothing to delete",
    "stage 4: c:\\qx\\QXFILE.DAT (qx/QXFILE.DAT): missing, nothing to delete",
    "stage 5: c:\\qx\\work\\qxwhoson.dat (qx/work/QXWHOSON.DAT): missing, nothing to delete",
    "stage 6: c:\\qx\\door.sys (qx/DOOR.SYS): missing, nothing to delete",
};
// Stages 1 to 6 as above, then the merge's line.
inline Lines quietStagesThen(const std::string& merge) {
  Lines lines(std::begin(MISSING_1_TO_6), std::end(MISSING_1_TO_6));
  lines.push_back(merge);
  return lines;
}

inline const std::string LIST_HOST = "c:\\qx\\callers.tmp (qx/CALLERS.TMP)";
inline const std::string LOG_HOST = "c:\\qx\\work\\callers.log (qx/work/CALLERS.LOG)";
// Two items and the trailer: 4 + 4 + 169 bytes.
inline const std::string TWO_ITEMS = "2 items, 177 bytes with the trailer";

}  // namespace vantrel::test::dry_run_drives
