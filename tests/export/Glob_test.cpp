// Tests of the exclusion patterns.

#include "Glob.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Cuts each UTF-16 unit down to one char, so only ASCII text stays readable; it serves the failure
// messages alone.
std::string Narrow(std::u16string_view AText) {
  return std::string(AText.begin(), AText.end());
}

}  // namespace

TEST(GlobTest, MatchesNamesAndPathsBelowTheTop) {
  struct TCase {
    std::u16string_view Pattern;
    std::u16string_view Relative;  // the entry's path below the top; its name is the last part
    bool Directory;
    bool Expected;
  };
  const TCase Cases[] = {
      // Without a slash: any one name, at any depth.
      {u"tests", u"tests", true, true},
      {u"tests", u"a/b/tests", true, true},
      {u"tests", u"a/tests/x.pas", false, false},  // the directory itself is what matches
      {u"*.inc", u"src/a.inc", false, true},
      {u"*.inc", u"src/a.pas", false, false},
      {u"?.pas", u"a.pas", false, true},
      {u"?.pas", u"ab.pas", false, false},
      {u"[ab]*", u"b1", false, true},
      {u"[!ab]*", u"b1", false, false},
      {u"[^ab]*", u"c1", false, true},
      {u"[a-c]x", u"bx", false, true},
      {u"[a-c]x", u"dx", false, false},
      {u"[]]", u"]", false, true},
      {u"[a-]", u"-", false, true},  // a '-' before the ']' is a character
      {u"[a-]", u"a", false, true},
      {u"[a-]", u"b", false, false},
      // A set and a star take characters beyond the BMP whole.
      {u"[\U0001D400]", u"\U0001D400", false, true},
      {u"[\U0001D400]", u"\U0001D401", false, false},
      {u"[\U0001D400-\U0001D402]x", u"\U0001D401x", false, true},
      {u"*[\U0001D400].pas", u"\U0001F400.pas", false, false},
      {u"*[\U0001D400].pas", u"a\U0001D400.pas", false, true},
      {u"*[!\U0001F400].pas", u"\U0001F400.pas", false, false},
      {u"*a*b", u"xaxxb", false, true},
      {u"*a*b", u"xaxxbc", false, false},
      {u"\U0001F600?", u"\U0001F600\U0001F600", false, true},
      // With a slash: the path below the top, from its first name on.
      {u"packages/*/tests", u"packages/fcl/tests", true, true},
      {u"packages/*/tests", u"x/packages/fcl/tests", true, false},
      {u"packages/*/tests", u"packages/a/b/tests", true, false},
      {u"/src/a.pas", u"src/a.pas", false, true},
      {u"**/tests", u"tests", true, true},
      {u"**/tests", u"a/b/tests", true, true},
      {u"a/**/b", u"a/b", true, true},
      {u"a/**/b", u"a/x/y/b", true, true},
      {u"a/**", u"a/x/y", false, true},
      {u"a/**", u"b/x", false, false},
      // A slash at the end: directories only.
      {u"tests/", u"tests", true, true},
      {u"tests/", u"tests", false, false},
  };
  for (const TCase& Case : Cases) {
    TGlob Glob;
    std::string Error;
    ASSERT_TRUE(Glob.Parse(Case.Pattern, u'/', Error)) << Narrow(Case.Pattern) << ": " << Error;
    const std::u16string_view Name = Case.Relative.substr(Case.Relative.rfind(u'/') + 1);
    EXPECT_EQ(Glob.Matches(Name, Case.Relative, Case.Directory), Case.Expected)
        << Narrow(Case.Pattern) << " on " << Narrow(Case.Relative);
  }
}

TEST(GlobTest, BackslashSeparatesWhereTheSystemSaysSoAndEscapesElsewhere) {
  std::string Error;
  TGlob Windows;
  // Only the pattern is written with the system's separator; the relative path given to Matches
  // has forward slashes even here.
  ASSERT_TRUE(Windows.Parse(u"packages\\*\\tests", u'\\', Error));
  EXPECT_TRUE(Windows.Matches(u"tests", u"packages/fcl/tests", true));
  TGlob Posix;
  // The pattern's text is \*.pas: with '/' as separator the backslash makes the star an ordinary
  // character, so a file really named "*.pas" matches and "a.pas" does not.
  ASSERT_TRUE(Posix.Parse(u"\\*.pas", u'/', Error));
  EXPECT_TRUE(Posix.Matches(u"*.pas", u"*.pas", false));
  EXPECT_FALSE(Posix.Matches(u"a.pas", u"a.pas", false));
}

TEST(GlobTest, MalformedPatternsAreRefused) {
  // "/" holds no name to match, and "[abc" never closes its set. In "a/[b/c]" the bracket does
  // close, but only after a slash, and a set may not reach across one.
  for (std::u16string_view Pattern : {u"", u"/", u"[abc", u"a/[b/c]"}) {
    TGlob Glob;
    std::string Error;
    EXPECT_FALSE(Glob.Parse(Pattern, u'/', Error)) << Narrow(Pattern);
    // A refusal must also fill in the message, since the caller has nothing else to tell the user
    // what is wrong.
    EXPECT_FALSE(Error.empty());
  }
}
