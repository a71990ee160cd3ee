// Host text shown on a terminal: control bytes (the line end too), bidirectional controls and
// broken UTF-8 escaped, the rest as it was.
#include "common/printable_text.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel {
namespace {

TEST(PrintableTextTest, EscapesWhatATerminalWouldObey) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"qx/work/CALLERS.LOG", "qx/work/CALLERS.LOG"},
      {"c:\\qx\\door.sys", "c:\\qx\\door.sys"},
      // A title change and a screen clear hidden in a directory's name.
      {"/srv/\x1b]0;owned\x07\x1b[2J/d", "/srv/\\x1b]0;owned\\x07\\x1b[2J/d"},
      {"tab\there\rcr\nnl\x7f", "tab\\x09here\\x0dcr\\x0anl\\x7f"},
      // Valid UTF-8 stays; C1 controls, stray and overlong bytes, surrogates do not.
      {"Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x93\x9e",
       "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x93\x9e"},
      {"\xc2\x9b"
       "2J",
       "\\xc2\\x9b2J"},
      {"\x9b"
       "2J",
       "\\x9b2J"},
      {"\xc0\xaf", "\\xc0\\xaf"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"cut \xe2\x82", "cut \\xe2\\x82"},
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      // The bidirectional embeddings, overrides and isolates, which would show what follows
      // them reordered (a name ending "txt.exe" shown as "exe.txt"); their neighbours stay.
      {"a\xe2\x80\xaa\xe2\x80\xae"
       "b",
       "a\\xe2\\x80\\xaa\\xe2\\x80\\xaeb"},
      {"\xe2\x81\xa6\xe2\x81\xa9", "\\xe2\\x81\\xa6\\xe2\\x81\\xa9"},
      {"\xe2\x80\xaf\xe2\x81\xaa", "\xe2\x80\xaf\xe2\x81\xaa"},
  };
  for (const Case& c : cases) EXPECT_EQ(printableText(c.text), c.shown) << c.shown;
}

}  // namespace
}  // namespace vantrel
