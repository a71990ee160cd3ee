// Whose drive it is: the owner of qx/, or of qx/work/ where qx/ is root's, as DOS sees them.
#include "files/dos/board_account.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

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
    const BoardAccount board = findBoardAccount(drive, BOARD_DIRECTORIES);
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
  EXPECT_EQ(findBoardAccount(drive, BOARD_DIRECTORIES).user, 0u);
}

}  // namespace
}  // namespace vantrel
