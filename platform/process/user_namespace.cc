#include "platform/process/user_namespace.h"

#include <fstream>

namespace vantrel::posix {
namespace {

// Whether /proc/self/uid_map holds a range of this namespace's ids ("first outside count") that
// `user` is in; true unless the whole map was read, as for a namespace that maps every id.
bool mapsUser(std::uint32_t user) {
  std::ifstream map("/proc/self/uid_map");
  std::uint64_t first = 0, outside = 0, count = 0;
  while (map >> first >> outside >> count) {
    if (user >= first && user - first < count) return true;
  }
  return !map.eof();
}

}  // namespace

bool showsUnmappedUser(std::uint32_t user) {
  std::ifstream overflow("/proc/sys/kernel/overflowuid");
  std::uint64_t shown = 0;
  return overflow >> shown && shown == user && !mapsUser(user);
}

}  // namespace vantrel::posix
