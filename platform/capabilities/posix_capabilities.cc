#include "platform/capabilities/posix_capabilities.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/magic.h>
#include <sys/prctl.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vantrel::posix {
namespace {

// The three sets, 64 bits each.
struct CapabilitySets {
  std::uint64_t effective = 0;
  std::uint64_t permitted = 0;
  std::uint64_t inheritable = 0;
};

bool readSets(CapabilitySets& sets) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  auto join = [](std::uint32_t low, std::uint32_t high) {
    return static_cast<std::uint64_t>(high) << 32 | low;
  };
  sets.effective = join(data[0].effective, data[1].effective);
  sets.permitted = join(data[0].permitted, data[1].permitted);
  sets.inheritable = join(data[0].inheritable, data[1].inheritable);
  return true;
}

// The hexadecimal value of the "CapBnd:" line in `status`, once that line is whole.
std::optional<std::uint64_t> boundingLine(std::string_view status) {
  constexpr std::string_view NAME = "\nCapBnd:";
  const std::size_t at = status.find(NAME);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view value = status.substr(at + NAME.size());
  const std::size_t end = value.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  value = value.substr(0, end);
  value.remove_prefix(std::min(value.find_first_not_of(" \t"), value.size()));
  if (value.empty() || value.size() > 16) return std::nullopt;
  std::uint64_t set = 0;
  for (const char digit : value) {
    int nibble = 0;
    if (digit >= '0' && digit <= '9') {
      nibble = digit - '0';
    } else if (digit >= 'a' && digit <= 'f') {
      nibble = digit - 'a' + 10;
    } else {
      return std::nullopt;
    }
    set = set << 4 | static_cast<std::uint64_t>(nibble);
  }
  return set;
}

// The calling thread's bounding set, in one look: the "CapBnd:" line of its status in /proc,
// which shows every capability the kernel knows. Nothing when that file is not the kernel's own
// (no /proc, or another file system mounted there) or holds no such line.
std::optional<std::uint64_t> readBoundingSet() {
  const int fd = open("/proc/thread-self/status", O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::optional<std::uint64_t> set;
  struct statfs where {};
  if (fstatfs(fd, &where) == 0 && where.f_type == PROC_SUPER_MAGIC) {
    std::array<char, 4096> text{};
    std::size_t size = 0;
    while (!set && size < text.size()) {
      const ssize_t got = read(fd, text.data() + size, text.size() - size);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      size += static_cast<std::size_t>(got);
      set = boundingLine(std::string_view(text.data(), size));
    }
  }
  close(fd);
  return set;
}

// Every capability number the kernel knows, each asked for and dropped if held: the kernel
// refuses to read the first number past its last.
bool emptyEveryKnownCapability() {
  bool empty = true;
  for (int capability = 0; capability < 64; ++capability) {
    const int held = prctl(PR_CAPBSET_READ, capability, 0, 0, 0);
    if (held < 0) break;
    if (held == 1 && prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0) empty = false;
  }
  return empty;
}

}  // namespace

bool hasEffectiveCapability(int capability) {
  return hasEffectiveCapabilities({capability});
}

bool hasEffectiveCapabilities(std::initializer_list<int> capabilities) {
  CapabilitySets sets;
  if (!readSets(sets)) return false;
  return std::all_of(capabilities.begin(), capabilities.end(),
                     [&](int capability) { return (sets.effective >> capability & 1) != 0; });
}

bool holdsAnyCapability() {
  CapabilitySets sets;
  // A process whose sets cannot be read is taken to hold what it might.
  return !readSets(sets) || sets.effective != 0 || sets.permitted != 0;
}

bool emptyBoundingSet() {
  const std::optional<std::uint64_t> held = readBoundingSet();
  if (!held) return emptyEveryKnownCapability();
  for (int capability = 0; capability < 64; ++capability) {
    if ((*held >> capability & 1) == 0) continue;
    // Only a thread without CAP_SETPCAP is refused, and then it is refused every one.
    if (prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0) return false;
  }
  return true;
}

bool dropEveryCapability() {
  static_cast<void>(prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0));
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none[2]{};
  if (syscall(SYS_capset, &header, none) != 0) return false;
  CapabilitySets sets;
  return readSets(sets) && sets.effective == 0 && sets.permitted == 0 && sets.inheritable == 0;
}

}  // namespace vantrel::posix
