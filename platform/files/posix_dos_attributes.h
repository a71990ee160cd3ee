// The DOS attributes that DOS emulators record for a host file in its extended attribute
// user.DOSATTRIB, in the text form "0x21".
#pragma once

#include <string>

namespace vantrel {

// The attribute bits recorded for the host file at `path` (links followed); 0 when none are
// recorded, when the file system keeps no user attributes, or when reading them is not
// permitted. Raises HostError for any other failure.
unsigned recordedDosAttributes(const std::string& path);
// The same for the file open as `file`.
unsigned recordedDosAttributesOf(int file);

}  // namespace vantrel
