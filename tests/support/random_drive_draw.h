// Random drives drawn for whole runs under several accounts: the owners and modes of the drive's
// directories and files, the stale files in either case, DOS attributes, links inside the drive,
// second names of the list and the log, caller lists and logs with and without an end-of-file
// marker, now and then no qx/work. The same seed gives the same drive (the draw uses only the
// generator's own numbers, no library distribution).
#pragma once

#include <sys/types.h>

#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/random_drive.h"

namespace vantrel::test {

namespace random_drive {

// The stale files' names and the directories they are in, by stage.
inline constexpr std::array<const char*, 6> STALE_NAMES{"qx/QXDOORS.DAT",       "qx/QXMAIN.DAT",
                                                        "qx/QXMESS.DAT",        "qx/QXFILE.DAT",
                                                        "qx/work/QXWHOSON.DAT", "qx/DOOR.SYS"};
inline constexpr std::array<mode_t, 6> DIRECTORY_MODES{0755, 0775, 0555, 01777, 0770, 0700};
inline constexpr std::array<mode_t, 5> FILE_MODES{0644, 0664, 0444, 0600, 0666};
inline constexpr std::array<const char*, 4> DOS_ATTRIBUTES{"0x1", "0x2", "0x4", "0x20"};
inline constexpr std::array<const char*, 6> ITEMS{
    "Oda Venn", "  Harrowgate ", "\"Quarrington, Ivo\"", "14400", "", "Lune Vale"};

class Draw {
 public:
  explicit Draw(std::uint64_t seed) : random_(seed) {}

  std::size_t pick(std::size_t n) { return static_cast<std::size_t>(random_() % n); }
  bool chance(unsigned percent) { return pick(100) < percent; }

  // The name part of `path` in upper case, in lower case or capitalised.
  std::string inSomeCase(const std::string& path) {
    const std::size_t slash = path.rfind('/') + 1;
    std::string result = path;
    const std::size_t shape = pick(3);
    for (std::size_t i = slash; i < result.size(); ++i) {
      const bool upper = shape == 0 || (shape == 2 && i == slash);
      result[i] = static_cast<char>(upper ? std::toupper(result[i]) : std::tolower(result[i]));
    }
    return result;
  }

  // A few items with commas and CR LF; now and then an end-of-file marker with more after it,
  // or blanks after the last line.
  std::string list() {
    std::string bytes;
    const std::size_t lines = pick(4);
    for (std::size_t line = 0; line < lines; ++line) {
      const std::size_t items = 1 + pick(3);
      for (std::size_t item = 0; item < items; ++item) {
        if (item > 0) bytes += ',';
        bytes += ITEMS[pick(ITEMS.size())];
      }
      if (line + 1 < lines || chance(75)) bytes += "\r\n";
    }
    if (chance(30)) {
      bytes += '\x1a';
      if (chance(50)) bytes += "after,the marker\r\n";
    } else if (chance(10)) {
      bytes += "   ";
    }
    return bytes;
  }

  // Earlier lines, then an end-of-file marker at the end, several, one followed by more than
  // the last 128 bytes, a last line without its line end, or nothing more.
  std::string log() {
    std::string bytes;
    const std::size_t lines = pick(4);
    for (std::size_t line = 0; line < lines; ++line)
      bytes += "Caller " + std::to_string(line + 1) + "\r\n";
    switch (pick(6)) {
      case 0:
        bytes += '\x1a';
        break;
      case 1:
        bytes += "\x1a\x1a\x1a";
        break;
      case 2:
        bytes += '\x1a' + std::string(200, '-') + "\r\n";
        break;
      case 3:
        bytes += "no line end";
        break;
      default:
        break;
    }
    return bytes;
  }

  void file(DriveEntry& entry, std::string bytes) {
    entry.kind = EntryKind::File;
    entry.owner = pick(driveAccounts().size());
    entry.mode = FILE_MODES[pick(FILE_MODES.size())];
    entry.bytes = std::move(bytes);
    if (chance(25)) entry.dosAttributes = DOS_ATTRIBUTES[pick(DOS_ATTRIBUTES.size())];
  }

  // A present entry: mostly a file, else a link (its target drawn later) or a directory.
  void entry(DriveEntry& entry, std::string bytes, bool mayBeDirectory) {
    const std::size_t shape = pick(100);
    if (shape < 20) {
      entry.kind = EntryKind::Link;
      entry.owner = pick(driveAccounts().size());
    } else if (mayBeDirectory && shape < 24) {
      entry.kind = EntryKind::Directory;
      entry.owner = pick(driveAccounts().size());
      entry.mode = 0755;
    } else {
      file(entry, std::move(bytes));
    }
  }

 private:
  std::mt19937_64 random_;
};

// `to` (relative to the drive's root) as seen from the directory of `from`.
inline std::string relativeTarget(const std::string& from, const std::string& to) {
  const std::filesystem::path base = std::filesystem::path(from).parent_path();
  return std::filesystem::path(to).lexically_relative(base).string();
}

}  // namespace random_drive

inline RandomDrive drawDrive(std::uint64_t seed) {
  using namespace random_drive;
  Draw draw(seed);
  RandomDrive drive;
  drive.seed = seed;
  const char* const directories[] = {".", "qx", "qx/work"};
  // Half the drives are set up as usual, qx/ and qx/work/ the board's and the root root's or
  // the board's; the others have any owners.
  const bool usual = draw.chance(50);
  for (std::size_t i = 0; i < drive.directories.size(); ++i) {
    DriveDirectory& directory = drive.directories[i];
    directory.path = directories[i];
    directory.owner = !usual ? draw.pick(driveAccounts().size()) : i > 0 ? 1 : draw.pick(2);
    directory.mode = DIRECTORY_MODES[draw.pick(DIRECTORY_MODES.size())];
  }
  drive.directories[2].present = !draw.chance(10);

  for (std::size_t stage = 0; stage < drive.staleFiles.size(); ++stage) {
    DriveEntry& entry = drive.staleFiles[stage];
    entry.path = draw.inSomeCase(STALE_NAMES[stage]);
    if (draw.chance(60)) draw.entry(entry, "stale\r\n", false);
  }
  drive.list.path = draw.inSomeCase("qx/CALLERS.TMP");
  if (draw.chance(75)) draw.entry(drive.list, draw.list(), true);
  drive.log.path = draw.inSomeCase("qx/work/CALLERS.LOG");
  if (draw.chance(70)) draw.entry(drive.log, draw.log(), true);
  for (const char* path : {"qx/NOTES.TXT", "qx/work/OLD.LOG"}) {
    DriveEntry other;
    other.path = path;
    if (draw.chance(60)) draw.file(other, "kept\r\n");
    drive.others.push_back(other);
  }

  // What the links may lead to: any other name of the drive, there or not.
  std::vector<DriveEntry*> entries;
  for (DriveEntry& entry : drive.staleFiles) entries.push_back(&entry);
  entries.push_back(&drive.list);
  entries.push_back(&drive.log);
  for (DriveEntry& entry : drive.others) entries.push_back(&entry);
  for (DriveEntry* link : entries) {
    if (link->kind != EntryKind::Link) continue;
    std::string to = "qx/GONE.DAT";
    const std::size_t choice = draw.pick(entries.size() + 1);
    if (choice < entries.size() && entries[choice] != link) to = entries[choice]->path;
    link->target = relativeTarget(link->path, to);
  }
  // Nothing is made in a qx/work that is not there.
  if (!drive.directories[2].present) {
    for (DriveEntry* entry : entries) {
      if (entry->path.starts_with("qx/work/")) entry->kind = EntryKind::Missing;
    }
  }
  // Now and then the list or the log has a second name: mostly a stale file's, which a stage
  // before the merge deletes, else one that stays.
  std::vector<DriveEntry*> names;
  for (DriveEntry& entry : drive.staleFiles) names.push_back(&entry);
  for (DriveEntry& entry : drive.others) names.push_back(&entry);
  for (DriveEntry* file : {&drive.list, &drive.log}) {
    if (file->kind != EntryKind::File || !draw.chance(25)) continue;
    DriveEntry* name = names[draw.pick(names.size())];
    if (name->kind == EntryKind::HardLink) continue;
    if (name->path.starts_with("qx/work/") && !drive.directories[2].present) continue;
    name->kind = EntryKind::HardLink;
    name->target = file->path;
  }
  return drive;
}

}  // namespace vantrel::test
