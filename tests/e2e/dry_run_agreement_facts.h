// What the stages' work shows on a copy of a random drive, read before and after a run: whether
// each stale file's name and the list's name are there, and the length each name of the log
// leads to.
#pragma once

#include <sys/stat.h>

#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <system_error>

#include "support/random_drive.h"

namespace vantrel::test::dry_run_agreement {

namespace fs = std::filesystem;

using Length = std::optional<std::uint64_t>;  // nullopt: no file

// A name of the log and the length it leads to.
struct LogName {
  bool link = false;
  Length length;

  bool operator==(const LogName&) const = default;
  // Nothing was written through it or created under it. A link whose file has gone since (a
  // stage deleted it, which that stage's own check judges) counts as untouched too.
  bool untouchedSince(const LogName& before) const {
    return *this == before || (before.link && link && !length);
  }
  std::string text() const {
    return length ? std::to_string(*length) + " bytes" : link ? "a link to no file" : "no log";
  }
};

// What the stages' work shows on a drive: whether each stale file's name and the list's name
// are there, and the log's length, through links.
struct DriveFacts {
  std::array<bool, 6> stale{};
  bool list = false;
  LogName log;                              // at the path the dry run names for it
  std::map<std::string, LogName> logNames;  // each name in qx/work that is callers.log in any case

  std::string logText() const {
    std::string text;
    for (const auto& [name, each] : logNames)
      text += (text.empty() ? "" : ", ") + name + " " + each.text();
    return text.empty() ? "no log" : text;
  }
};

inline std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline bool isThere(const fs::path& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

inline LogName logAt(const fs::path& path) {
  LogName log;
  struct stat info {};
  log.link = lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
  if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
    log.length = static_cast<std::uint64_t>(info.st_size);
  return log;
}

inline DriveFacts factsOf(const fs::path& drive, const RandomDrive& drawn,
                          const std::string& logPath) {
  DriveFacts facts;
  for (std::size_t stage = 0; stage < facts.stale.size(); ++stage)
    facts.stale[stage] = isThere(drive / drawn.staleFiles[stage].path);
  facts.list = isThere(drive / drawn.list.path);
  if (!logPath.empty()) facts.log = logAt(drive / logPath);
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(drive / "qx/work", error)) {
    const std::string name = entry.path().filename().string();
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(c));
    if (lower == "callers.log") facts.logNames[name] = logAt(entry.path());
  }
  return facts;
}

}  // namespace vantrel::test::dry_run_agreement
