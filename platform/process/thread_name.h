// Names for the program's threads, as the host's tools (top -H, ps -L, perf) show them.
#pragma once

namespace vantrel {

// Names the calling thread `name` (at most 15 characters); a host that cannot keeps its own name.
// A ThreadNamer for the overlapping layer.
void nameThisThread(const char* name);

}  // namespace vantrel
