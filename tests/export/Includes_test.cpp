// Tests of reading a text's heading and include directives, and where include files are found.

#include "Includes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Utf8.h"

TEST(IncludesTest, DirectivesBetweenTokensAreReadAndEveryOtherPlaceIsPassedOver) {
  struct TCase {
    std::u16string Text;
    std::u16string Unit;
    std::vector<std::u16string> Names;
  };
  const TCase Cases[] = {
      {u"unit Foo.Bar; {$I a.inc} {$INCLUDE b} (*$i c.inc*) {$Include 'd e.inc' }",
       u"foo.bar",
       {u"a.inc", u"b", u"c.inc", u"d e.inc"}},
      {u"program P; {$I+} {$I-} {$I %DATE%} {$IFDEF X}{$I x.inc}{$ENDIF}", u"p", {u"x.inc"}},
      {u"library L; s := '{$I no.inc}'; // {$I no.inc}\n/* {$I no.inc} */ {$I yes.inc}",
       u"l",
       {u"yes.inc"}},
      // Comments do not nest until the text says so: the first brace ends the comment.
      {u"unit U; { {$I no.inc} } {$mode objfpc} { {$I no.inc} } {$I yes.inc}", u"u", {u"yes.inc"}},
      {u"unit U; {$mode objfpc} (* (* {$I no.inc} *) *) {$I yes.inc}", u"u", {u"yes.inc"}},
      // As the compiler reads it, "(*)" inside a comment that nests closes a level.
      {u"unit U; {$mode objfpc} (* (*) {$I yes.inc}", u"u", {u"yes.inc"}},
      // A text without a heading is an include file itself.
      {u"{$I nested.inc} resourcestring rs = 'x';", u"", {u"nested.inc"}},
      {u"{ unit Hidden; } unit Shown;", u"shown", {}},
      {u"unit ;", u"", {}},
  };
  for (const TCase& Case : Cases) {
    EXPECT_TRUE(MayInclude(Case.Text) || Case.Names.empty()) << EncodeUtf8(Case.Text, false);
    const TIncludes Includes = ReadIncludes(Case.Text);
    EXPECT_EQ(Includes.Unit, Case.Unit) << EncodeUtf8(Case.Text, false);
    EXPECT_EQ(Includes.Names, Case.Names) << EncodeUtf8(Case.Text, false);
  }
  EXPECT_FALSE(MayInclude(u"unit U; {$mode objfpc} x := '$i';"));
}

TEST(IncludesTest, AnIncludeFileIsLookedForBesideItsIncluderThenInTheDirectoriesGiven) {
  EXPECT_EQ(IncludeCandidates(u"Win.Inc", u"src/unit1.pas", {u"inc", u"/opt/i/"}, u'/'),
            (std::vector<std::u16string>{u"src/Win.Inc", u"src/win.inc", u"inc/Win.Inc",
                                         u"inc/win.inc", u"/opt/i/Win.Inc", u"/opt/i/win.inc"}));
  EXPECT_EQ(IncludeCandidates(u"defs", u"unit1.pas", {}, u'/'),
            (std::vector<std::u16string>{u"defs", u"defs.inc", u"defs.pp", u"defs.pas"}));
  EXPECT_EQ(IncludeCandidates(u"/abs/a.inc", u"src/u.pas", {u"inc"}, u'/'),
            (std::vector<std::u16string>{u"/abs/a.inc"}));
  EXPECT_EQ(IncludeCandidates(u"a.inc", u"C:\\src\\u.pas", {}, u'\\'),
            (std::vector<std::u16string>{u"C:\\src\\a.inc"}));
  EXPECT_EQ(NormalPath(u"./src//inc/./a.inc", u'/'), u"src/inc/a.inc");
  EXPECT_EQ(NormalPath(u"/src/", u'/'), u"/src");
  EXPECT_EQ(NormalPath(u"src\\inc/a.inc", u'\\'), u"src\\inc\\a.inc");
}
