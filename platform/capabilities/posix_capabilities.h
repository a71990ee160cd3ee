// The process's capabilities, read and given up through the kernel's own calls.
#pragma once

#include <initializer_list>

namespace vantrel::posix {

// Whether capability `capability` (CAP_CHOWN, ...) is in the effective set.
bool hasEffectiveCapability(int capability);
// Whether every one of `capabilities` is in the effective set, from one look at it.
bool hasEffectiveCapabilities(std::initializer_list<int> capabilities);
// Whether any capability is in the effective or permitted set.
bool holdsAnyCapability();
// Empties the bounding set, which needs CAP_SETPCAP: so it is done before the uid changes, which
// takes every capability away. The set is looked at once and only what is in it is dropped; where
// it cannot be looked at, each capability the kernel knows is asked for. False when some
// capability is left in it.
bool emptyBoundingSet();
// Gives up the ambient, inheritable, permitted and effective sets. False when some capability
// remains.
bool dropEveryCapability();

}  // namespace vantrel::posix
