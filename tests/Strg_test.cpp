// Tests of the string helpers.

#include "Strg.h"

#include <gtest/gtest.h>

// Each test feeds one string helper literal inputs and compares the result with a text written out
// by hand. The path helpers take their rule set as an argument, so Windows and POSIX rules are
// both checked in one run on either platform.
TEST(Strg, TrimBeforeKeepsTextFromFirstOccurrence) {
  struct Case {
    const char16_t* Text;
    const char16_t* Sub;
    bool IgnoreCase;
    // The match itself is kept, and a text without one comes back whole. In "xABcab", "ab" is
    // found at index 1 when case is ignored and at index 4 when it counts.
    const char16_t* Expected;
  } Cases[] = {
      {u"pas", u".", true, u"pas"},      {u"a.b.c", u".", true, u".b.c"},
      {u"Foo.PAS", u".", true, u".PAS"}, {u"xABcab", u"ab", true, u"ABcab"},
      {u"xABcab", u"ab", false, u"ab"},  {u"", u".", true, u""},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(TrimBefore(C.Text, C.Sub, C.IgnoreCase), C.Expected) << std::u16string(C.Text).size();
}

TEST(Strg, IncludeTrailingCharAppendsOnlyWhenMissing) {
  struct Case {
    std::u16string Before, After;
  } Cases[] = {{u"C:\\src", u"C:\\src\\"}, {u"C:\\src\\", u"C:\\src\\"}, {u"", u"\\"}};
  // Case is copied because IncludeTrailingChar changes Before in place.
  for (Case C : Cases) {
    IncludeTrailingChar(C.Before, u'\\');
    EXPECT_EQ(C.Before, C.After);
  }
}

TEST(Strg, AsciiLowerCaseFoldsOnlyAsciiLetters) {
  // '@' and '[' stand just outside A to Z, so a range one too wide would change them.
  EXPECT_EQ(AsciiLowerCase(u"AZaz_09@[\u00C9\u0130"), u"azaz_09@[\u00C9\u0130");
}

TEST(Strg, ExtractFilePathCutsAtLastDelimiterOfEachRuleSet) {
  EXPECT_EQ(ExtractFilePath(u"C:\\src\\", kWindowsPathRules), u"C:\\src\\");
  EXPECT_EQ(ExtractFilePath(u"C:\\src", kWindowsPathRules), u"C:\\");
  EXPECT_EQ(ExtractFilePath(u"C:src", kWindowsPathRules), u"C:");
  // The slash is no delimiter under the Windows rules, and without a delimiter the path is empty.
  EXPECT_EQ(ExtractFilePath(u"a/b", kWindowsPathRules), u"");
  EXPECT_EQ(ExtractFilePath(u"/home/me/src", kPosixPathRules), u"/home/me/");
  EXPECT_EQ(ExtractFilePath(u"C:\\src", kPosixPathRules), u"");
  EXPECT_EQ(ExtractFilePath(u"src", kPosixPathRules), u"");
}

TEST(Strg, ExtractFileExtTakesLastDotOfTheName) {
  struct Case {
    const char16_t* Name;
    const TPathRules& Rules;
    // Only a dot after the last delimiter counts. The backslash is an ordinary character under the
    // POSIX rules, so there ".d\\file" is the extension.
    const char16_t* Expected;
  } Cases[] = {
      {u"Unit1.PAS", kPosixPathRules, u".PAS"}, {u"x.tar.gz", kPosixPathRules, u".gz"},
      {u"readme", kPosixPathRules, u""},        {u".pas", kPosixPathRules, u".pas"},
      {u"name.", kPosixPathRules, u"."},        {u"dir.d/file", kPosixPathRules, u""},
      {u"dir.d\\file", kWindowsPathRules, u""}, {u"dir.d\\file", kPosixPathRules, u".d\\file"},
      {u"c.x:file", kWindowsPathRules, u""},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(ExtractFileExt(C.Name, C.Rules), C.Expected);
}

TEST(Strg, TrimSystemMessageDropsTrailingBlanksControlsAndStops) {
  EXPECT_EQ(TrimSystemMessage(u"Access is denied. \r\n"), u"Access is denied");
  EXPECT_EQ(TrimSystemMessage(u"No such file or directory"), u"No such file or directory");
  EXPECT_EQ(TrimSystemMessage(u"v1.2 ok.."), u"v1.2 ok");
  EXPECT_EQ(TrimSystemMessage(u" .\t"), u"");
}

TEST(Strg, IntToStrHandlesSignAndExtremes) {
  EXPECT_EQ(IntToStr(0), u"0");
  EXPECT_EQ(IntToStr(105), u"105");
  EXPECT_EQ(IntToStr(-7), u"-7");
  // The lowest value is written as a subtraction because 9223372036854775808 does not fit a long
  // long, which also means the value cannot be negated.
  EXPECT_EQ(IntToStr(-9223372036854775807LL - 1), u"-9223372036854775808");
}
