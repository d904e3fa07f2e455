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

TEST(Quarrin, NameLineShortensBeyondSixtyOneCharacters) {
  std::u16string Exact(61, u'a');
  EXPECT_EQ(NameLine(Exact), Exact);
  std::u16string Long = u"b" + std::u16string(61, u'c');
  EXPECT_EQ(NameLine(Long), u"...." + std::u16string(61, u'c'));
  EXPECT_EQ(NameLine(Long).size(), 65u);
  EXPECT_EQ(NameLine(u""), u"");
}
