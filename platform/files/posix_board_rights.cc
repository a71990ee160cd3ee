/*
 * Reduces a stat result to the three permission bits one account gets and compares them with the
 * bits an operation needs. The three public checks answer 0 at once when the rights name no
 * account to judge as. Opening is judged on a stat the caller already holds; creating and deleting
 * stat the open directory themselves, so they can also return a plain errno.
 */
#include "platform/files/posix_board_rights.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vantrel {
namespace {

using Board = RunRights::Board;

// The permission bits (rwx, as R_OK W_OK X_OK) the kernel gives `board` on `info`: the owner's
// to its owner, the group's to a member of its group, the others' to anyone else.
unsigned bitsFor(const Board& board, const struct stat& info) {
  if (board.user == 0) return R_OK | W_OK | X_OK;
  // The first class that matches decides alone, even when a later one grants more: with mode 0077
  // the owner gets 0, and with 0640 gets 6, read and write.
  if (info.st_uid == board.user) return (info.st_mode >> 6) & 07;
  const bool member =
      info.st_gid == board.group ||
      std::find(board.groups.begin(), board.groups.end(), info.st_gid) != board.groups.end();
  return member ? (info.st_mode >> 3) & 07 : info.st_mode & 07;
}

bool may(const Board& board, const struct stat& info, unsigned wanted) {
  return (bitsFor(board, info) & wanted) == wanted;
}

}  // namespace

int boardRefusesOpening(const RunRights& rights, const struct stat& file, OpenMode mode) {
  if (!rights.judgedAs) return 0;
  if (!may(*rights.judgedAs, file, R_OK)) return HostError::BOARD_CANNOT_READ;
  if (mode == OpenMode::ReadWrite && !may(*rights.judgedAs, file, W_OK)) {
    return HostError::BOARD_CANNOT_WRITE;
  }
  return 0;
}

int boardRefusesCreating(const RunRights& rights, int directory) {
  if (!rights.judgedAs) return 0;
  struct stat info {};
  if (fstat(directory, &info) == -1) return errno;
  return may(*rights.judgedAs, info, W_OK | X_OK) ? 0 : HostError::BOARD_CANNOT_CREATE;
}

int boardRefusesDeleting(const RunRights& rights, int directory, const std::string& name) {
  if (!rights.judgedAs) return 0;
  const Board& board = *rights.judgedAs;
  struct stat holder {};
  struct stat entry {};
  if (fstat(directory, &holder) == -1) return errno;
  if (!may(board, holder, W_OK | X_OK)) return HostError::BOARD_CANNOT_DELETE;
  if ((holder.st_mode & S_ISVTX) == 0 || board.user == 0 || holder.st_uid == board.user) return 0;
  // The link itself is looked at, since removing a name removes the link and not its target.
  if (fstatat(directory, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == -1) return errno;
  return entry.st_uid == board.user ? 0 : HostError::BOARD_CANNOT_DELETE;
}

}  // namespace vantrel
