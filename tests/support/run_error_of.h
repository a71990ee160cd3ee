// The number of the RunError an action raises, and the code of the HostError a host call throws.
#pragma once

#include "common/run_error.h"
#include "files/host/host_file_system.h"

namespace vantrel::test {

// The number of the RunError `action` raises; 0 when it raises none.
template <typename Action>
int runErrorOf(Action&& action) {
  try {
    action();
  } catch (const RunError& error) {
    return error.number();
  }
  return 0;
}

// The code of the HostError `call` throws; 0 when it throws none.
template <typename Call>
int hostCode(Call&& call) {
  try {
    call();
  } catch (const HostError& error) {
    return error.code;
  }
  return 0;
}

}  // namespace vantrel::test
