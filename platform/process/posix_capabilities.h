// The process's capabilities, read and given up through the kernel's own calls.
#pragma once

namespace vantrel::posix {

// Whether capability `capability` (CAP_CHOWN, ...) is in the effective set.
bool hasEffectiveCapability(int capability);
// Whether any capability is in the effective or permitted set.
bool holdsAnyCapability();
// Gives up every capability: the bounding set where the process may still change it, then the
// ambient, inheritable, permitted and effective sets. False when some capability remains.
bool dropEveryCapability();

}  // namespace vantrel::posix
