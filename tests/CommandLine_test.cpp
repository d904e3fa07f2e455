// Tests of the split of a raw command line.

#include "CommandLine.h"

#include <gtest/gtest.h>

using Strings = std::vector<std::u16string>;

// A backslash does not escape a quote: a\"b\" gives a\b\, as quotes are dropped and only switch
// whether blanks and control characters separate. Empty quotes after the first item add nothing,
// yet an empty line gives one empty item.
TEST(CommandLine, SplitCommandLineFollowsTheWindowsRules) {
  struct Case {
    const char16_t* Line;
    Strings Items;
  } Cases[] = {
      {u"quarrin", {u"quarrin"}},
      {u"", {u""}},
      {u"q  a\tb\r\nc", {u"q", u"a", u"b", u"c"}},
      {u"q \"C:\\My Sources\\\" pas -R", {u"q", u"C:\\My Sources\\", u"pas", u"-R"}},
      {u"q a\"b c\"d e", {u"q", u"ab cd", u"e"}},
      {u"q \"unclosed rest", {u"q", u"unclosed rest"}},
      {u"q \"\" a", {u"q", u"a"}},
      {u"q \"\"\"\" a", {u"q", u"a"}},
      {u"q a\\\"b\\\"", {u"q", u"a\\b\\"}},
      {u"\"C:\\Program Files\\q.exe\" x", {u"C:\\Program Files\\q.exe", u"x"}},
      {u"q caf\u00E9 \u4E2D", {u"q", u"caf\u00E9", u"\u4E2D"}},
      {u"q \x01"
       u"a\x1F"
       u"b",
       {u"q", u"a", u"b"}},
  };
  // C has to be a reference into Cases, because the pointer difference yields the failing row's
  // zero-based index.
  for (const Case& C : Cases)
    EXPECT_EQ(SplitCommandLine(C.Line), C.Items) << "line " << &C - Cases;
}
