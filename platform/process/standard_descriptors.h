// The process's standard input, output and error, made safe before anything else is opened.
#pragma once

#include <string>

namespace vantrel {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed (for reading on 0, for writing
// on 1 and 2), so that no file the run opens can become one of them: the report written to
// standard output must never land in the caller log. Leaves open descriptors as they are.
void openClosedStandardDescriptors();

// Writing to a pipe that nobody reads fails with EPIPE instead of ending the process.
void ignoreClosedPipes();
// The working directory's host path; "." when the host cannot tell it.
std::string workingDirectory();

}  // namespace vantrel
