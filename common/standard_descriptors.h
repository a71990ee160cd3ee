// The process's standard input, output and error, made safe before anything else is opened.
#pragma once

namespace vantrel {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed (for reading on 0, for writing
// on 1 and 2), so that no file the run opens can become one of them: the report written to
// standard output must never land in the caller log. Leaves open descriptors as they are.
void openClosedStandardDescriptors();

}  // namespace vantrel
