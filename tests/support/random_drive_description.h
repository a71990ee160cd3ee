// A random drive told in a few lines, one per directory and per name, for a test that tells a
// disagreement in full.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string>

#include "support/random_drive.h"
#include "support/visible_bytes.h"

namespace vantrel::test {

// The drive in a few lines: one per directory and per name.
inline std::string describeDrive(const RandomDrive& drive) {
  auto owner = [](std::size_t index) { return std::string(driveAccounts()[index].name); };
  auto octal = [](mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
    return std::string(text);
  };
  std::string text = "drive of seed " + std::to_string(drive.seed) + ":\n";
  for (const DriveDirectory& directory : drive.directories) {
    text += "  " + directory.path + "/  ";
    text += directory.present ? "directory " + octal(directory.mode) + " " + owner(directory.owner)
                              : "missing";
    text += "\n";
  }
  auto line = [&](const DriveEntry& entry) {
    text += "  " + entry.path + "  ";
    switch (entry.kind) {
      case EntryKind::Missing:
        text += "missing";
        break;
      case EntryKind::File:
        text += "file " + octal(entry.mode) + " " + owner(entry.owner);
        if (!entry.dosAttributes.empty()) text += ", user.DOSATTRIB " + entry.dosAttributes;
        text += ", \"" + visibleBytes(entry.bytes) + "\"";
        break;
      case EntryKind::Link:
        text += "link to " + entry.target + ", " + owner(entry.owner);
        break;
      case EntryKind::Directory:
        text += "directory " + octal(entry.mode) + " " + owner(entry.owner);
        break;
      case EntryKind::HardLink:
        text += "a second name of " + entry.target;
        break;
    }
    text += "\n";
  };
  for (const DriveEntry& entry : drive.staleFiles) line(entry);
  line(drive.list);
  line(drive.log);
  for (const DriveEntry& entry : drive.others) line(entry);
  return text;
}

}  // namespace vantrel::test
