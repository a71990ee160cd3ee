// What a run becomes on the board's drive, asked of a host whose accounts and privileges are
// told, and whose calls are recorded in order.
#include "cleanup/run_identity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel {
namespace {

// A host with no real accounts behind it: the test sets the answers beforehand, and the calls that
// would change the process are written to calls in the order they arrive. The plain questions,
// such as user() or privileged(), leave no entry, so an expected list holds nothing but changes.
class RecordingAccounts final : public AccountHost {
 public:
  // Serves as both user and group id, and become() overwrites it, so later questions see the new
  // account.
  std::uint32_t self = 0;
  bool holdsPrivilege = false;
  bool becomes = true;
  bool capabilityStays = false;
  bool boardUnmapped = false;  // the drive's owner is one this user namespace does not map
  std::vector<std::string> calls;

  std::uint32_t user() override { return self; }
  std::uint32_t group() override { return self; }
  bool privileged() override { return holdsPrivilege; }
  // The group is ignored: user 2001 gets 2001 as its own group and as its one listed group.
  std::optional<RunRights::Board> credentialsOf(std::uint32_t user, std::uint32_t) override {
    return RunRights::Board{user, user, {user}};
  }
  void closeLentPrivileges() override { calls.push_back("close"); }
  // The attempt is recorded before its outcome is decided, so a refused change still shows in
  // calls. On refusal self keeps its old value.
  bool become(std::uint32_t user, std::uint32_t) override {
    calls.push_back("become " + std::to_string(user));
    if (becomes) self = user;
    return becomes;
  }
  bool dropEveryCapability() override {
    calls.push_back("drop");
    return !capabilityStays;
  }
  void stayUndumpable() override { calls.push_back("undumpable"); }
  std::string describe(std::uint32_t user) override {
    const std::string id = "uid " + std::to_string(user);
    return user == NOBODY ? "nobody (" + id + ")" : id;
  }
  // Both conditions must hold: with the flag set, uid 2001 still counts as mapped, and 65534 does
  // not.
  bool unmapped(std::uint32_t user) override { return boardUnmapped && user == NOBODY; }

  static constexpr std::uint32_t NOBODY = 65534;
};

TEST(RunIdentityTest, EachAccountOnEachDriveTakesItsWayInItsOrder) {
  using Way = RunIdentity::Way;
  // The cases fill these fields by position, and neighbouring bools swap without a compile error,
  // so keep the order in step with the rows.
  struct Case {
    const char* name;
    std::uint32_t self;
    bool privileged;
    std::uint32_t board;
    bool becomes;
    bool capabilityStays;
    Way way;
    // The account at the end, which can differ from self: root whose change succeeds but whose
    // capability stays ends as 2001, though it started as 0.
    std::uint32_t account;
    // Whether the resulting rights carry a judgedAs value.
    bool judged;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"the board's own run", 2001, false, 2001, true, false, Way::BoardsOwn, 2001, false, {}},
      {"another account", 3000, false, 2001, true, false, Way::OtherAccount, 3000, true, {}},
      {"root on root's drive", 0, true, 0, true, false, Way::RootsOwnDrive, 0, false, {}},
      {"root becomes the board",
       0,
       true,
       2001,
       true,
       false,
       Way::BecameBoard,
       2001,
       false,
       {"close", "become 2001", "drop", "undumpable"}},
      {"root refused the board's ids",
       0,
       true,
       2001,
       false,
       false,
       Way::KeptPrivilege,
       0,
       true,
       {"close", "become 2001", "drop", "undumpable"}},
      {"a capability that stays",
       0,
       true,
       2001,
       true,
       true,
       Way::KeptPrivilege,
       2001,
       true,
       {"close", "become 2001", "drop", "undumpable"}},
      // Never root: a drive of root's gives an account with a capability no root's rights.
      {"a capability on root's drive",
       3000,
       true,
       0,
       true,
       false,
       Way::KeptPrivilege,
       3000,
       false,
       {"close", "drop", "undumpable"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingAccounts accounts;
    accounts.self = c.self;
    accounts.holdsPrivilege = c.privileged;
    accounts.becomes = c.becomes;
    accounts.capabilityStays = c.capabilityStays;
    const RunIdentity identity = takeRunIdentity(accounts, {c.board, c.board});
    EXPECT_EQ(identity.way, c.way);
    EXPECT_EQ(identity.account, c.account);
    // Compared with the case's own number, since accounts.self may by now hold the board's uid.
    EXPECT_EQ(identity.startedAs, c.self);
    EXPECT_EQ(identity.rights.judgedAs.has_value(), c.judged);
    // Whole lists are compared, so an extra call, a lacking one or a different order fails. An
    // empty list proves that nothing was changed.
    EXPECT_EQ(accounts.calls, c.calls);
  }
}

// The board's account by name, or, where the kernel shows an owner this user namespace does not
// map as the overflow uid, as that owner: never as the account that uid names on the host.
TEST(RunIdentityTest, DescriptionNamesTheBoardsAccountOrSaysItIsUnmapped) {
  constexpr std::uint32_t SHOWN = RecordingAccounts::NOBODY;
  struct Case {
    const char* name;
    std::uint32_t self;
    std::uint32_t board;
    bool unmapped;
    std::string says;
  };
  // The gid is 0 because group() returns self, which a refused become() leaves at root's 0.
  const std::string keeps =
      " and keeps its own group (gid 0) and groups; every capability given up";
  // Holds the bare uid without the name nobody, which describe() would have put in front of it.
  const std::string unmapped =
      "the board's account, an owner this user namespace does not map (shown as uid 65534)";
  // The second and third rows share uid 65534 and differ in the unmapped flag alone, so the flag
  // decides between the two wordings.
  const std::vector<Case> cases = {
      {"root refused a board's account", 0, 2001, false,
       "uid 0, which could not become the board's account uid 2001" + keeps},
      {"root refused the account the overflow uid names", 0, SHOWN, false,
       "uid 0, which could not become the board's account nobody (uid 65534)" + keeps},
      {"root refused an unmapped owner", 0, SHOWN, true,
       "uid 0, which could not become " + unmapped + "," + keeps},
      {"another account on a board's drive", 3000, 2001, false,
       "uid 3000, not the board's account uid 2001"},
      {"another account on an unmapped owner's drive", 3000, SHOWN, true,
       "uid 3000, not " + unmapped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingAccounts accounts;
    accounts.self = c.self;
    accounts.holdsPrivilege = c.self == 0;
    // Root is refused in each case, so its rows reach the "could not become" wording.
    accounts.becomes = false;
    accounts.boardUnmapped = c.unmapped;
    const RunIdentity identity = takeRunIdentity(accounts, {c.board, c.board});
    // The description asks the same host again, so accounts must still hold the case's settings
    // here.
    EXPECT_EQ(identity.description(accounts), c.says);
  }
}

}  // namespace
}  // namespace vantrel
