// A board process of the tests (board_writer.cc) writing the drive's caller list, started in
// `dir/drive`; killed and waited for when this goes, should the test end before it is stopped.
#pragma once

#include <signal.h>

#include <fstream>
#include <string>
#include <utility>

#include "faults/child_process.h"
#include "support/board_records.h"
#include "support/temp_dir.h"

namespace vantrel::test {

class BoardProcess {
 public:
  // `mode` as board_writer takes it; the board's output goes to `dir/name` and `dir/name.err`.
  BoardProcess(const TempDir& dir, const std::string& mode, char board, std::string name = "board")
      : dir_(dir),
        name_(std::move(name)),
        pid_(spawnHeadless({BOARD_WRITER, mode, "qx/CALLERS.TMP", std::string(1, board)},
                           dir / "drive", dir / name_)) {}
  ~BoardProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitForChild(pid_);
  }
  BoardProcess(const BoardProcess&) = delete;
  BoardProcess& operator=(const BoardProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Tells the board to stop after the record it is writing and waits for it to end.
  ChildEnd stop() {
    kill(pid_, SIGTERM);
    return wait();
  }
  ChildEnd wait() { return waitForChild(std::exchange(pid_, 0)); }
  // True once the board has ended by itself (and then it has been waited for).
  bool ended() {
    ChildEnd end;
    if (!childEnded(pid_, end)) return false;
    pid_ = 0;
    return true;
  }

  // How many records it wrote, once it has ended.
  unsigned written() const {
    unsigned count = 0;
    std::ifstream(dir_ / name_) >> count;
    return count;
  }
  std::string errors() const { return dir_.read(name_ + ".err"); }

 private:
  const TempDir& dir_;
  std::string name_;
  pid_t pid_;
};

}  // namespace vantrel::test
