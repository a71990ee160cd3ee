// How the layer's threads get their names on the host, which only the platform can give.
#pragma once

namespace vantrel {

// Names the calling thread `name` (at most 15 characters).
using ThreadNamer = void (*)(const char* name);

}  // namespace vantrel
