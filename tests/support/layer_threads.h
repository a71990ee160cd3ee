// How many threads of the overlapping host layer are alive, told by their names, apart from any
// thread a sanitizer's runtime starts. A thread is named by itself once it runs, and a joined
// thread can still be listed by the kernel for a moment: a test waits for the count it expects
// (layerThreadsBecome) rather than reading it once.
#pragma once

#include <dirent.h>

#include <fstream>
#include <string>

#include "files/overlap/read_ahead.h"
#include "files/overlap/write_behind.h"
#include "files/overlap/writeback_starter.h"
#include "support/hang_guard.h"

namespace vantrel::test {

inline int layerThreads() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks)) {
      if (entry->d_name[0] == '.') continue;
      std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
      std::string name;
      std::getline(comm, name);
      if (name == ReadAhead::THREAD_NAME || name == WriteBehind::THREAD_NAME ||
          name == WritebackStarter::THREAD_NAME) {
        ++count;
      }
    }
    closedir(tasks);
  }
  return count;
}

// Waits until `ready(layerThreads())` holds (at most HANG_GUARD); gives whether it did.
template <typename Ready>
bool layerThreadsBecome(Ready ready) {
  return waitUntil([&] { return ready(layerThreads()); });
}

}  // namespace vantrel::test
