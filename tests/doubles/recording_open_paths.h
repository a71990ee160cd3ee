// The paths a test declares open on a channel, for deletion to ask about; records every question.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "files/dos/file_deletion.h"

namespace vantrel::test {

class RecordingOpenPaths final : public OpenPaths {
 public:
  std::set<std::string, std::less<>> open;
  mutable std::vector<std::string> asked;

  bool isPathOpen(std::string_view preparedPath) const override {
    asked.emplace_back(preparedPath);
    return open.count(preparedPath) != 0;
  }
};

}  // namespace vantrel::test
