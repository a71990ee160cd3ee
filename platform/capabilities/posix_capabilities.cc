#include "platform/capabilities/posix_capabilities.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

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

}  // namespace

bool hasEffectiveCapability(int capability) {
  CapabilitySets sets;
  return readSets(sets) && (sets.effective >> capability & 1) != 0;
}

bool holdsAnyCapability() {
  CapabilitySets sets;
  // A process whose sets cannot be read is taken to hold what it might.
  return !readSets(sets) || sets.effective != 0 || sets.permitted != 0;
}

bool emptyBoundingSet() {
  // Every capability the kernel knows, which may be more than this build's headers name: the
  // kernel refuses to read the first number past its last.
  bool empty = true;
  for (int capability = 0; capability < 64; ++capability) {
    const int held = prctl(PR_CAPBSET_READ, capability, 0, 0, 0);
    if (held < 0) break;
    if (held == 1 && prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0) empty = false;
  }
  return empty;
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
