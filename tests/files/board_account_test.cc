// Whose drive it is: the owner of qx/, or of qx/work/ where qx/ is root's, as DOS sees them.
#include "files/dos/board_account.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doubles/memory_file_system.h"
#include "files/host/forwarding_file_system.h"

namespace vantrel {
namespace {

constexpr std::string_view BOARD_DIRECTORIES[] = {"c:\\qx", "c:\\qx\\work"};

// A drive in memory whose entries have the owners given.
class OwnedFileSystem final : public ForwardingFileSystem {
 public:
  explicit OwnedFileSystem(HostFileSystem& drive) : ForwardingFileSystem(drive) {}
  HostAttributes attributes(const std::string& path) override {
    HostAttributes result = target().attributes(path);
    if (const auto owner = owners.find(path); owner != owners.end()) {
      result.owner = owner->second;
      result.group = owner->second + 100;
    }
    return result;
  }
  std::map<std::string, std::uint32_t> owners;
};

// Holds each directory found as the look saw it.
std::optional<HostAttributes> asSeen(std::string_view /*name*/, const DosEntry* found) {
  if (found == nullptr) return std::nullopt;
  return found->host;
}

TEST(BoardAccountTest, IsTheOwnerOfTheFirstBoardDirectoryNotRoots) {
  struct Case {
    const char* name;
    std::map<std::string, std::uint32_t> owners;  // directories made, with their owners
    std::uint32_t board;
  };
  const Case cases[] = {
      {"qx the board's", {{"qx", 2001}, {"qx/work", 2002}}, 2001},
      {"qx root's, work the board's", {{"qx", 0}, {"qx/work", 2002}}, 2002},
      {"both root's", {{"qx", 0}, {"qx/work", 0}}, 0},
      {"no work", {{"qx", 0}}, 0},
      {"no qx", {{"other", 2001}}, 0},
      // DOS sees the first of the names that differ only in case.
      {"two names", {{"QX", 2003}, {"qx", 2001}}, 2003},
      {"a name DOS cannot see", {{"qx.long.name", 2001}, {"qx", 0}, {"qx/work", 2002}}, 2002},
  };
  for (const Case& c : cases) {
    test::MemoryFileSystem memory;
    OwnedFileSystem host(memory);
    for (const auto& [path, owner] : c.owners) memory.makeDirectory(path);
    host.owners = c.owners;
    DosDrive drive(host);
    const BoardAccount board = findBoardAccount(drive, BOARD_DIRECTORIES, asSeen);
    EXPECT_EQ(board.user, c.board) << c.name;
    EXPECT_EQ(board.group, c.board == 0 ? 0 : c.board + 100) << c.name;
  }
}

TEST(BoardAccountTest, AFileNamedQxIsNoBoardDirectory) {
  test::MemoryFileSystem memory;
  OwnedFileSystem host(memory);
  memory.contents("QX") = "not a directory";
  host.owners = {{"QX", 2001}};
  DosDrive drive(host);
  EXPECT_EQ(findBoardAccount(drive, BOARD_DIRECTORIES, asSeen).user, 0u);
}

// Each parent is listed once, and the owner is the held directory's: one swapped in after the
// look is the one the run then works in.
TEST(BoardAccountTest, TakesTheOwnerOfEachDirectoryAsHeld) {
  test::MemoryFileSystem memory;
  OwnedFileSystem host(memory);
  memory.makeDirectory("qx");
  memory.makeDirectory("qx/work");
  host.owners = {{"qx", 0}, {"qx/work", 0}};
  DosDrive drive(host);
  std::vector<std::string> held;
  const BoardAccount board =
      findBoardAccount(drive, BOARD_DIRECTORIES, [&](std::string_view name, const DosEntry* found) {
        held.push_back(found != nullptr ? found->hostPath : "none: " + std::string(name));
        if (found == nullptr) return std::optional<HostAttributes>();
        HostAttributes now = found->host;
        if (found->hostPath == "qx/work") now.owner = now.group = 2005;
        return std::optional<HostAttributes>(now);
      });
  EXPECT_EQ(held, (std::vector<std::string>{"qx", "qx/work"}));
  EXPECT_EQ(board.user, 2005u);

  // A directory that cannot be held ends the look: nothing inside it is looked at.
  held.clear();
  EXPECT_EQ(findBoardAccount(drive, BOARD_DIRECTORIES,
                             [&](std::string_view /*name*/, const DosEntry* found) {
                               held.push_back(found->hostPath);
                               return std::optional<HostAttributes>();
                             })
                .user,
            0u);
  EXPECT_EQ(held, std::vector<std::string>{"qx"});

  // One not found is held as missing under its DOS name, and the look ends there.
  test::MemoryFileSystem noWork;
  noWork.makeDirectory("qx");
  DosDrive noWorkDrive(noWork);
  held.clear();
  findBoardAccount(
      noWorkDrive, BOARD_DIRECTORIES, [&](std::string_view name, const DosEntry* found) {
        held.push_back(found != nullptr ? found->hostPath : "none: " + std::string(name));
        return found != nullptr ? std::optional<HostAttributes>(found->host) : std::nullopt;
      });
  EXPECT_EQ(held, (std::vector<std::string>{"qx", "none: WORK"}));
}

}  // namespace
}  // namespace vantrel
