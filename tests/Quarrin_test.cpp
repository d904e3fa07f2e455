// Tests of the settings' resolution and the file handler's name line.

#include "Quarrin.h"

#include <gtest/gtest.h>

TEST(Quarrin, SearchPathResolution) {
  const std::u16string WinDir = u"C:\\Tools\\";
  const std::u16string PosixDir = u"/opt/quarrin/";
  struct Case {
    std::vector<std::u16string> Arguments;
    const char16_t* Windows;
    const char16_t* Posix;
  } Cases[] = {
      {{}, u"C:\\Tools\\", u"/opt/quarrin/"},
      {{u"C:\\src\\"}, u"C:\\src\\", u""},
      {{u"C:\\src"}, u"C:\\", u""},
      {{u"src"}, u"", u""},
      {{u"./"}, u"C:\\Tools\\", u"/opt/quarrin/"},
      {{u".\\"}, u"C:\\Tools\\", u"/opt/quarrin/"},
      {{u"."}, u"", u""},
      {{u"D:"}, u"D:", u""},
      {{u"/home/me/src/"}, u"", u"/home/me/src/"},
      {{u"/home/me/src"}, u"", u"/home/me/"},
      {{u"-R", u"C:\\a\\b"}, u"C:\\a\\", u""},
  };
  for (const Case& C : Cases) {
    TPara Para(C.Arguments);
    EXPECT_EQ(ResolveSearchPath(Para, WinDir, kWindowsPathRules), C.Windows) << &C - Cases;
    EXPECT_EQ(ResolveSearchPath(Para, PosixDir, kPosixPathRules), C.Posix) << &C - Cases;
  }
}

TEST(Quarrin, FileExtResolution) {
  struct Case {
    const char16_t* Second;
    const char16_t* Expected;
  } Cases[] = {
      {u"pas", u".pas"},         {u".pas", u".pas"}, {u"*.pas", u".pas"}, {u"PAS", u".pas"},
      {u"x.tar.gz", u".tar.gz"}, {u"Inc", u".inc"},  {u".", u"."},        {u"É", u".É"}};
  for (const Case& C : Cases)
    EXPECT_EQ(ResolveFileExt(TPara({u"dir", C.Second})), C.Expected);
  EXPECT_EQ(ResolveFileExt(TPara({})), u".pas");
  EXPECT_EQ(ResolveFileExt(TPara({u"dir"})), u".pas");
}

TEST(Quarrin, RecursionSwitchInAnySpellingAndWithAnyValue) {
  for (const char16_t* Switch :
       {u"-r", u"-R", u"-recursive", u"-RECURSIVE=0", u"-R=false", u"-R=a=b"})
    EXPECT_TRUE(ResolveRecursive(TPara({Switch}))) << std::u16string(Switch).size();
  for (const char16_t* Other : {u"R", u"-Rec", u"--R", u"/R", u"-"})
    EXPECT_FALSE(ResolveRecursive(TPara({Other})));
}

TEST(Quarrin, NameLineShortensBeyondSixtyOneCharactersKeepingWholeCharacters) {
  const std::u16string Grin = u"\U0001F600";  // two units, a surrogate pair
  const struct {
    std::u16string Name;
    std::u16string Line;
  } Cases[] = {
      {u"", u""},
      {std::u16string(61, u'a'), std::u16string(61, u'a')},
      {u"b" + std::u16string(61, u'c'), u"...." + std::u16string(61, u'c')},
      // The cut falls between the pair's halves: the line begins after the whole character.
      {std::u16string(10, u'p') + Grin + std::u16string(56, u'q') + u".pas",
       u"...." + std::u16string(56, u'q') + u".pas"},
      // The cut falls before the pair: it is kept whole.
      {std::u16string(10, u'p') + Grin + std::u16string(55, u'q') + u".pas",
       u"...." + Grin + std::u16string(55, u'q') + u".pas"},
      // A lone low surrogate where the cut falls is no half of a pair and is kept.
      {std::u16string(11, u'p') + u"\xDE00" + std::u16string(56, u'q') + u".pas",
       u"....\xDE00" + std::u16string(56, u'q') + u".pas"},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(NameLine(Case.Name), Case.Line) << Case.Name.size();
}
