// A key press to the end of a pause, on a pseudo-terminal: the console's one-second pause over
// the real keyboard and clock, ended by a key typed by another thread, with no key queued before
// the pause and with keys typed earlier still queued (as after the first pause of a run).
// The time is taken from just before the key is written to the terminal's master side to the
// return of the pause.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "console/text_console.h"
#include "doubles/fake_console_devices.h"
#include "platform/console/posix_console_host.h"

namespace vantrel::bench {
namespace {

class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
      throw std::runtime_error("no pseudo-terminal");
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    if (slave_ < 0) throw std::runtime_error("no pseudo-terminal");
    termios mode{};
    tcgetattr(slave_, &mode);
    cfmakeraw(&mode);
    tcsetattr(slave_, TCSANOW, &mode);
  }
  ~PseudoTerminal() {
    close(slave_);
    close(master_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  int terminal() const { return slave_; }
  void type(std::string_view keys) const {
    if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
      throw std::runtime_error("typing failed");
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

// Types one key some time after it is told to, and says when it typed it.
class Typist {
 public:
  explicit Typist(const PseudoTerminal& pty) : pty_(pty), thread_([this] { loop(); }) {}
  ~Typist() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  // Asks for a key `delay` from now.
  void typeAfter(std::chrono::microseconds delay) {
    {
      std::lock_guard lock(mutex_);
      delay_ = delay;
      due_ = true;
    }
    wake_.notify_all();
  }
  // When the key asked for last was written.
  std::chrono::steady_clock::time_point typedAt() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return !due_; });
    return typedAt_;
  }

 private:
  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return due_ || stopping_; });
      if (stopping_) return;
      const auto delay = delay_;
      lock.unlock();
      std::this_thread::sleep_for(delay);
      const auto at = std::chrono::steady_clock::now();
      pty_.type("k");
      lock.lock();
      typedAt_ = at;
      due_ = false;
      wake_.notify_all();
    }
  }

  const PseudoTerminal& pty_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool due_ = false;
  bool stopping_ = false;
  std::chrono::microseconds delay_{0};
  std::chrono::steady_clock::time_point typedAt_;
  std::thread thread_;
};

void BM_KeyToEndOfPause(benchmark::State& state, bool queued) {
  PseudoTerminal pty;
  PosixClock clock;
  PosixKeyboard keyboard(pty.terminal(), clock);
  test::FakeOutput output(false);  // a pause writes nothing to it
  TextConsole console({nullptr, &keyboard, &clock, &output});
  Typist typist(pty);
  for (auto _ : state) {
    keyboard.discardPending();
    if (queued) {
      pty.type("xy");
      while (keyboard.pending() < 2) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    // The key comes once the pause is waiting.
    typist.typeAfter(std::chrono::milliseconds(2));
    console.sleepSeconds(1);
    const auto ended = std::chrono::steady_clock::now();
    const auto typed = typist.typedAt();
    state.SetIterationTime(std::chrono::duration<double>(ended - typed).count());
  }
}

BENCHMARK_CAPTURE(BM_KeyToEndOfPause, NoKeyQueued, false)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200);
BENCHMARK_CAPTURE(BM_KeyToEndOfPause, KeysQueued, true)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200);

}  // namespace
}  // namespace vantrel::bench

BENCHMARK_MAIN();
