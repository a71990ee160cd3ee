// The number of the RunError an action raises.
#pragma once

#include "common/run_error.h"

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

}  // namespace vantrel::test
