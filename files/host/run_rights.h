// What a run may do on the host beyond what the kernel itself checks: which symbolic links it
// follows, which files it refuses to open, and whom a file it creates belongs to. The drive and
// everything in it belong to the board's account; a run under any other account, or one that
// kept a privilege, must not lend its rights to whoever made a link in the drive.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace vantrel {

struct RunRights {
  enum class Links {
    // The board's own run: the kernel follows every link, which leads only where the board's
    // account could go itself.
    All,
    // Another account: only links of its own or root's, as the kernel's protected links do.
    OwnOrRoot,
    // A run that kept a privilege: only root's links in directories that only root can write,
    // which no other account can have made or moved.
    RootOnly,
  };
  Links links = Links::All;
  // The run's effective user, whose own links OwnOrRoot follows.
  std::uint32_t self = 0;
  // Opens no file that has a second name: a hard link may have been made to a file anywhere.
  bool refuseSecondNames = false;
  // Gives a file it creates to the owner and group of its directory, for the board's own runs
  // to go on with it.
  bool giveCreatedFiles = false;

  // The board's account as the kernel judges it: its uid, its group and its supplementary groups.
  struct Board {
    std::uint32_t user = 0;
    std::uint32_t group = 0;
    std::vector<std::uint32_t> groups;
  };
  // Set for every run other than the board's own and root's on root's own drive: it reads no file
  // the board's account could not read, writes none it could not write, and creates or deletes none
  // where it could not, judged on the very file or directory the run has reached.
  std::optional<Board> judgedAs;

  // The board's own run.
  static RunRights boardsOwn() { return {}; }
  // A run under another ordinary account, `self`.
  static RunRights otherAccount(std::uint32_t self) {
    return {Links::OwnOrRoot, self, true, false, std::nullopt};
  }
  // A run that holds a privilege it could not give up (or root on a drive that is root's).
  static RunRights privileged() { return {Links::RootOnly, 0, true, true, std::nullopt}; }
};

}  // namespace vantrel
