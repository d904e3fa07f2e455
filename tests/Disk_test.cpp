#include "Disk.h"

#include <gtest/gtest.h>

#include "Errors.h"
#include "Platform.h"
#include "TestFiles.h"

TEST(Disk, DirectoryOfExecutableEndsInSeparatorForBothRuleSets) {
  EXPECT_EQ(DirectoryOfExecutable(u"C:\\Tools\\quarrin.exe", kWindowsPathRules), u"C:\\Tools\\");
  EXPECT_EQ(DirectoryOfExecutable(u"C:quarrin.exe", kWindowsPathRules), u"C:\\");
  EXPECT_EQ(DirectoryOfExecutable(u"/usr/bin/quarrin", kPosixPathRules), u"/usr/bin/");
  EXPECT_EQ(DirectoryOfExecutable(u"quarrin", kPosixPathRules), u"/");
}

TEST(Disk, ProgramDirIsTheDirectoryOfTheRunningExecutable) {
  std::u16string Dir = ProgramDir();
  ASSERT_FALSE(Dir.empty());
  EXPECT_EQ(Dir.back(), platform::PathRules().Separator);
  EXPECT_EQ(platform::ExecutablePath().substr(0, Dir.size()), Dir);
}

TEST(Disk, ReadFileTextReturnsWholeContentUndecorated) {
  TScratchDir Dir;
  EXPECT_EQ(ReadFileText(U16Path(Dir.Write("empty.pas", ""))), u"");
  EXPECT_EQ(ReadFileText(U16Path(Dir.Write("zero.pas", std::string("a\0b\r\n", 5)))),
            std::u16string(u"a\0b\r\n", 5));
  // A byte-order mark is not removed: its bytes decode like any others.
  std::u16string WithBom = ReadFileText(U16Path(Dir.Write("bom.pas", "\xEF\xBB\xBFx")));
  ASSERT_GE(WithBom.size(), 2u);
  EXPECT_NE(WithBom.substr(0, WithBom.size() - 1), u"");
  EXPECT_EQ(WithBom.back(), u'x');
}

TEST(Disk, ReadFileTextOfMissingFileRaisesFOpenErrorWithTrimmedSystemText) {
  TScratchDir Dir;
  std::u16string Name = U16Path(Dir.Path / "missing.pas");
  try {
    ReadFileText(Name);
    FAIL() << "no error raised";
  } catch (const EFOpenError& E) {
    std::u16string Prefix = u"Cannot open file \"" + Name + u"\". ";
    ASSERT_GT(E.Message().size(), Prefix.size());
    EXPECT_EQ(E.Message().substr(0, Prefix.size()), Prefix);
    EXPECT_GT(E.Message().back(), u' ');
    EXPECT_NE(E.Message().back(), u'.');
    EXPECT_STREQ(E.Kind(), "EFOpenError");
  }
}

TEST(Disk, FileHeldOpenByAnotherReaderCannotBeOpened) {
  TScratchDir Dir;
  std::u16string Name = U16Path(Dir.Write("held.pas", "'x'"));
  platform::TInputFile Holder;
  std::u16string Error;
  ASSERT_TRUE(Holder.Open(Name, Error));
  EXPECT_THROW(ReadFileText(Name), EFOpenError);
}
