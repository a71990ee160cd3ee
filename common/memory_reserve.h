// Memory kept back from the start of the program for its end after memory has run out.
#pragma once

namespace vantrel {

// Sets aside a small reserve that the first allocation to fail gives back before the failure
// is raised, so that raising it, writing the failure's text and closing the channels find the
// memory they need. Gives false when not even the reserve is there.
bool keepMemoryForFailures();

}  // namespace vantrel
