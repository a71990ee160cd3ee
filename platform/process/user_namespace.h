// This process's user namespace: the ids it maps, and the one the kernel shows for the others.
#pragma once

#include <cstdint>

namespace vantrel::posix {

// Whether `user` is the overflow uid (/proc/sys/kernel/overflowuid), which the kernel shows for
// an id this user namespace does not map, while the namespace maps no id of its own to it
// (/proc/self/uid_map): then it stands for an unmapped owner, not for an account. False when
// either cannot be read.
bool showsUnmappedUser(std::uint32_t user);

}  // namespace vantrel::posix
