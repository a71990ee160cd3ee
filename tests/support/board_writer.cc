// A live board for the tests: writes its numbered caller records (board_records.h) to a caller
// list in one of the ways a board does, until SIGTERM, then writes the number of the last record
// it wrote to standard output. A record is never left half written: the stop is looked at
// between records only.
//
//   board_writer each  LIST BOARD   open for append, write one record, close, pause, again
//                                   (a DOS board at each log-off)
//   board_writer held  LIST BOARD   keep the list open for a batch of records, then close it
//   board_writer split LIST BOARD   each record written in two calls within one open
//   board_writer once  LIST BOARD   record 1 alone, then exit
//
// Exits with 1 when a call fails.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "support/board_records.h"

namespace {

volatile sig_atomic_t stopping = 0;

void stop(int) {
  stopping = 1;
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "board_writer: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

void pauseMicroseconds(long microseconds) {
  const timespec pause{0, microseconds * 1000};
  nanosleep(&pause, nullptr);  // a SIGTERM ends it early
}

// Opens the list for append, creating it; -1 when the stop came while the open waited.
int openList(const char* list) {
  for (;;) {
    const int fd = open(list, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) return fd;
    if (errno != EINTR) fail("open");
    if (stopping) return -1;
  }
}

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) fail("write");
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void closeList(int fd) {
  if (close(fd) != 0) fail("close");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || std::strlen(argv[3]) != 1) {
    std::fprintf(stderr, "usage: board_writer each|held|split|once LIST BOARD\n");
    return 2;
  }
  const std::string_view mode = argv[1];
  const char* const list = argv[2];
  const char board = argv[3][0];
  struct sigaction action {};
  action.sa_handler = stop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);  // no SA_RESTART: a waiting open or pause ends

  constexpr unsigned BATCH = 50;
  unsigned written = 0;
  if (mode == "once") {
    const int fd = openList(list);
    if (fd < 0) return 1;
    writeAll(fd, vantrel::test::boardRecord(board, ++written));
    closeList(fd);
  } else if (mode == "each" || mode == "split") {
    while (!stopping) {
      const std::string record = vantrel::test::boardRecord(board, written + 1);
      const int fd = openList(list);
      if (fd < 0) break;
      if (mode == "each") {
        writeAll(fd, record);
      } else {
        const std::size_t cut = vantrel::test::boardRecordCut(record);
        writeAll(fd, std::string_view(record).substr(0, cut));
        pauseMicroseconds(500);
        writeAll(fd, std::string_view(record).substr(cut));
      }
      closeList(fd);
      ++written;
      pauseMicroseconds(1000);
    }
  } else if (mode == "held") {
    while (!stopping) {
      const int fd = openList(list);
      if (fd < 0) break;
      for (unsigned i = 0; i < BATCH && !stopping; ++i) {
        writeAll(fd, vantrel::test::boardRecord(board, ++written));
        pauseMicroseconds(200);
      }
      closeList(fd);
      pauseMicroseconds(3000);
    }
  } else {
    std::fprintf(stderr, "board_writer: no such way of writing: %s\n", argv[1]);
    return 2;
  }
  std::printf("%u\n", written);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
