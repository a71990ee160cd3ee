/*
 * Checks the text side of DOS paths, without any file system. A table drives normalizePath, which
 * turns a path as written into an absolute upper-case one or throws a RunError; further tests
 * split the prepared path and check the two rules for names, isValidShortName and matchesPattern.
 * The rules differ in strictness: a path may be prepared although its last part is no valid short
 * name, for instance because it holds a wildcard or a blank.
 */
#include "files/dos/dos_path.h"

#include <gtest/gtest.h>

#include <string>

#include "common/run_error.h"

namespace vantrel {
namespace {

struct PathCase {
  std::string path;
  std::string prepared;  // empty when a failure is expected
  bool wildcard = false;
  // Zero means that the path must be prepared. With any other number only the error is compared,
  // and prepared and wildcard are not looked at.
  int error = 0;
};

// GoogleTest finds this function through the namespace of PathCase and uses it to show the
// parameter of a test. Without it the struct would be printed as raw bytes.
void PrintTo(const PathCase& c, std::ostream* out) {
  *out << '"' << c.path << '"';
}

class NormalizePath : public testing::TestWithParam<PathCase> {};

TEST_P(NormalizePath, PreparesOrFails) {
  const PathCase& c = GetParam();
  if (c.error != 0) {
    // FAIL returns from the test at once, so a path wrongly accepted is reported with the text it
    // gave. Only RunError is caught here; an exception of another type is left to GoogleTest,
    // which counts it as a failure.
    try {
      PreparedPath prepared = normalizePath(c.path);
      FAIL() << "prepared as " << prepared.text;
    } catch (const RunError& error) {
      EXPECT_EQ(error.number(), c.error);
    }
    return;
  }
  PreparedPath prepared = normalizePath(c.path);
  EXPECT_EQ(prepared.text, c.prepared);
  EXPECT_EQ(prepared.wildcard, c.wildcard);
}

// Thirteen directories of eight letters: "C:" and these are 119 characters.
std::string longDirs() {
  // Each round adds nine characters, the separator and eight letters, so the sum is 2 + 13 * 9 =
  // 119 with the drive. The last part of a table row then decides on which side of the limit the
  // path falls.
  std::string dirs;
  for (int i = 0; i < 13; ++i) dirs += "\\ABCDEFGH";
  return dirs;
}
const std::string LONG_DIRS = longDirs();

// Each row becomes a test of its own. An absolute path on another drive is prepared, but a
// relative one fails, as only drive C has a current directory here. Going up from the root is an
// error, not a stay at the root. Parts dropped by ".." are still checked for bad characters and
// wildcards, but do not count towards the length: the last row has 141 characters as written and
// 129 once prepared. The row with a NUL gives its length, 9, because the string would otherwise
// end before it.
INSTANTIATE_TEST_SUITE_P(
    Table, NormalizePath,
    testing::Values(
        // Case, separators, drive.
        PathCase{"c:\\qx\\qxdoors.dat", "C:\\QX\\QXDOORS.DAT"},
        PathCase{"c:\\qx\\QXMESS.DAT", "C:\\QX\\QXMESS.DAT"},
        PathCase{"C:/qx/work/qxwhoson.dat", "C:\\QX\\WORK\\QXWHOSON.DAT"},
        PathCase{"c:\\Qx/WoRk\\a", "C:\\QX\\WORK\\A"},
        PathCase{"\\qx\\door.sys", "C:\\QX\\DOOR.SYS"},  // the current drive
        PathCase{"qx\\door.sys", "C:\\QX\\DOOR.SYS"},    // its current directory is the root
        PathCase{"c:door.sys", "C:\\DOOR.SYS"},
        PathCase{"d:\\qx\\a.b", "D:\\QX\\A.B"},  // another drive, absolute: prepared as given
        PathCase{"d:a.b", "", false, err::DEVICE_UNAVAILABLE},
        PathCase{"1:a", "", false, err::DEVICE_UNAVAILABLE},
        PathCase{"c:\\qx\\\xe4x.dat", "C:\\QX\\\xe4X.DAT"},  // only a to z change case
        // "." and "..".
        PathCase{"C:\\QX\\WORK\\..\\DOOR.SYS", "C:\\QX\\DOOR.SYS"},
        PathCase{"C:\\QX\\.\\DOOR.SYS", "C:\\QX\\DOOR.SYS"},
        PathCase{"C:\\.\\QX\\.\\.\\A", "C:\\QX\\A"}, PathCase{"C:\\QX\\WORK\\..\\..\\A", "C:\\A"},
        PathCase{"C:\\QX\\.", "C:\\QX"},  // names the directory itself
        PathCase{"C:\\QX\\..", "C:\\"}, PathCase{"C:\\..\\DOOR.SYS", "", false, err::BAD_FILE_NAME},
        PathCase{"C:\\QX\\..\\..\\DOOR.SYS", "", false, err::BAD_FILE_NAME},
        PathCase{"..", "", false, err::BAD_FILE_NAME},
        PathCase{"C:\\QX\\...", "", false, err::BAD_FILE_NAME},
        // Forbidden characters, control characters, second dot, second colon.
        PathCase{"C:\\QX\\A+B.DAT", "", false, err::BAD_FILE_NAME},
        PathCase{"C:\\QX\\A;B.DAT", "", false, err::BAD_FILE_NAME},
        PathCase{"C:\\QX\\A:B.DAT", "", false, err::BAD_FILE_NAME},
        PathCase{"C:\\Q\"X\\A", "", false, err::BAD_FILE_NAME},
        PathCase{"C:\\QX\\A,B", "", false, err::BAD_FILE_NAME},
        PathCase{"C:\\QX\\<A>", "", false, err::BAD_FILE_NAME},
        PathCase{"C:\\QX\\A=B", "", false, err::BAD_FILE_NAME},
        PathCase{"C:\\QX\\[A]", "", false, err::BAD_FILE_NAME},
        PathCase{"C:\\QX\\A|B", "", false, err::BAD_FILE_NAME},
        PathCase{"C:\\QX\\A\x1f", "", false, err::BAD_FILE_NAME},
        PathCase{std::string("C:\\QX\\A\0B", 9), "", false, err::BAD_FILE_NAME},
        PathCase{"C:\\A+B\\..\\X", "", false, err::BAD_FILE_NAME},  // also in a dropped part
        PathCase{"C:\\QX\\A.B.C", "", false, err::BAD_FILE_NAME},
        PathCase{"C:\\Q.X.Y\\A", "", false, err::BAD_FILE_NAME},
        PathCase{"C:\\QX\\A B.DAT", "C:\\QX\\A B.DAT"},  // a blank is no forbidden character
        // Empty parts: between two separators a bad name; at the end, no name at all.
        PathCase{"C:\\QX\\\\A", "", false, err::BAD_FILE_NAME},
        PathCase{"\\\\SERVER\\A", "", false, err::BAD_FILE_NAME}, PathCase{"C:\\QX\\", "C:\\QX\\"},
        PathCase{"C:", "C:\\"}, PathCase{"", "C:\\"},
        // Wildcards: only in the last part.
        PathCase{"c:\\qx\\*.dat", "C:\\QX\\*.DAT", true},
        PathCase{"C:\\QX\\QX?.DAT", "C:\\QX\\QX?.DAT", true},
        PathCase{"C:\\QX\\*.DAT\\..", "", false, err::BAD_FILE_NAME},
        PathCase{"C:\\Q?\\A", "", false, err::BAD_FILE_NAME},
        PathCase{"C:\\*\\A", "", false, err::BAD_FILE_NAME},
        PathCase{"C:\\QX\\*\\.", "", false, err::BAD_FILE_NAME},
        // Length: at most 129 characters once prepared.
        PathCase{"C:" + LONG_DIRS + "\\ABCDEF.A", "C:" + LONG_DIRS + "\\ABCDEF.A"},    // 128
        PathCase{"C:" + LONG_DIRS + "\\ABCDEFG.A", "C:" + LONG_DIRS + "\\ABCDEFG.A"},  // 129
        PathCase{"C:" + LONG_DIRS + "\\ABCDEFGH.A", "", false, err::BAD_FILE_NAME},    // 130
        PathCase{"C:" + LONG_DIRS + "\\X\\..\\ABCDEFGH.A", "", false, err::BAD_FILE_NAME},
        PathCase{"C:" + LONG_DIRS + "\\ABCDEFGH\\..\\ABCDEFG.A",
                 "C:" + LONG_DIRS + "\\ABCDEFG.A"}));

// The separator stays with the directory part, so the two parts put together give the whole text
// again. For the root this leaves the last part empty.
TEST(PreparedPath, SplitsAtTheLastSeparator) {
  PreparedPath path = normalizePath("c:\\qx\\work\\qxwhoson.dat");
  EXPECT_EQ(path.drive(), 'C');
  EXPECT_EQ(path.directoryPart(), "C:\\QX\\WORK\\");
  EXPECT_EQ(path.lastPart(), "QXWHOSON.DAT");
  PreparedPath root = normalizePath("C:\\");
  EXPECT_EQ(root.directoryPart(), "C:\\");
  EXPECT_EQ(root.lastPart(), "");
}

// Lower case and bytes above 127 are accepted, so this rule suits names as they stand on the host,
// before any change of case.
TEST(IsValidShortName, AcceptsOnlyEightDotThreeNames) {
  for (const char* name :
       {"A", "QXDOORS.DAT", "qxdoors.dat", "ABCDEFGH.ABC", "A.B", "A-B_C~1.$$$", "\xe4\xf6.\x81"}) {
    EXPECT_TRUE(isValidShortName(name)) << name;
  }
  // This is stricter than normalizePath: a blank, which a path may contain, is refused here, and
  // so are wildcards. A dot needs at least one character on either side, which rules out both "A."
  // and ".A", and names that are too long are refused rather than cut.
  for (const char* name :
       {"", ".", "..", "ABCDEFGHI", "A.ABCD", "A.", ".A", "A.B.C", "A B", "A*", "A?.DAT", "A+B",
        "A;B", "A[1]", "a\\b", "A\x01", "A.\x7f\x1b", "callers.tmp.bak", "LongFileName.txt"}) {
    EXPECT_FALSE(isValidShortName(name)) << name;
  }
}

struct MatchCase {
  const char* pattern;
  const char* name;
  bool matches;
};

TEST(MatchesPattern, ExpandsNameAndExtensionSeparately) {
  // The rows with too long a pattern guard against cutting it to size: QXDOORSXX.DAT cut to eight
  // letters would equal QXDOORSX.DAT, and A.DATA cut to three would equal A.DAT. An empty pattern
  // does not act as a wildcard.
  const MatchCase cases[] = {
      {"QXDOORS.DAT", "QXDOORS.DAT", true},
      {"QXDOORS.DAT", "qxDoors.dat", true},
      {"qxdoors.dat", "QXDOORS.DAT", true},
      {"QXDOORS.DAT", "QXDOORS.DA", false},
      {"QXDOORS.DAT", "QXDOORS", false},
      {"QXDOORS", "QXDOORS.DAT", false},
      {"*.DAT", "QXMAIN.DAT", true},
      {"*.DAT", "QXMAIN.DAX", false},
      {"*.DAT", "DAT", false},
      {"*.*", "QXMAIN.DAT", true},
      {"*.*", "README", true},
      {"*", "README", true},
      {"*", "QXMAIN.DAT", false},  // '*' fills only the name: the extension stays blank
      {"QX*.DAT", "QX.DAT", true},
      {"QX*.DAT", "QXFILE.DAT", true},
      {"QX*.DAT", "Q.DAT", false},
      {"QX*FILE.DAT", "QXMAIN.DAT", true},  // what follows '*' in its field is ignored
      {"QX?.DAT", "QX.DAT", true},          // '?' also matches the padding blank
      {"QX?.DAT", "QX1.DAT", true},
      {"QX?.DAT", "QX12.DAT", false},
      {"????????.???", "A.B", true},
      {"*.D?T", "X.DOT", true},
      {"*.D?T", "X.DT", false},  // the padding blank is no T
      {"*.D?T", "X.DOTS", false},
      {"A.*", "A", true},
      {"A.*", "AB", false},
      {"QXDOORSXX.DAT", "QXDOORSX.DAT", false},  // a name longer than 8.3 matches nothing
      {"A.DATA", "A.DAT", false},
      {"", "A", false},
  };
  for (const MatchCase& c : cases) {
    // Pattern and name are both printed on a failure, since many rows share one of the two and the
    // loop goes on after a mismatch.
    EXPECT_EQ(matchesPattern(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
  }
}

}  // namespace
}  // namespace vantrel
