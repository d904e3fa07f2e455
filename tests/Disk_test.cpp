#include "Disk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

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

namespace {

// A file layer that fails on cue: it opens or not, reports a size, and then hands out its
// content in the chunks a script gives, where 0 is the end of the file and -1 a failure.
class TScriptedFile {
 public:
  TScriptedFile(std::string AContent, int64_t ASize, std::vector<int64_t> AReads,
                const char16_t* AOpenError = nullptr)
      : FContent(std::move(AContent)),
        FSize(ASize),
        FReads(std::move(AReads)),
        FOpenError(AOpenError) {}

  bool Open(const std::u16string&, std::u16string& AError) {
    if (FOpenError) AError = FOpenError;
    return !FOpenError;
  }
  int64_t Size() { return FSize; }
  int64_t Read(char* ABuffer, size_t ALength) {
    if (FNext == FReads.size()) return 0;
    int64_t Want = FReads[FNext++];
    if (Want <= 0) return Want;
    size_t Got = std::min({static_cast<size_t>(Want), ALength, FContent.size() - FRead});
    std::memcpy(ABuffer, FContent.data() + FRead, Got);
    FRead += Got;
    return static_cast<int64_t>(Got);
  }

 private:
  std::string FContent;
  int64_t FSize;
  std::vector<int64_t> FReads;
  const char16_t* FOpenError;
  size_t FNext = 0;
  size_t FRead = 0;
};

}  // namespace

TEST(Disk, FileThatYieldsLessThanItsSizeRaisesReadError) {
  struct Case {
    const char* What;
    std::string Content;
    int64_t Size;
    std::vector<int64_t> Reads;
  } Cases[] = {
      {"truncated while read", std::string(40, 'x'), 100, {40, 0}},
      {"truncated before the first read", "", 100, {0}},
      {"failing read after a good one", std::string(100, 'x'), 100, {60, -1}},
  };
  for (const Case& C : Cases) {
    TScriptedFile File(C.Content, C.Size, C.Reads);
    try {
      ReadFileTextFrom(File, u"f.pas");
      ADD_FAILURE() << C.What << ": no error raised";
    } catch (const EReadError& E) {
      EXPECT_EQ(E.Message(), u"Stream read error") << C.What;
    }
  }
}

TEST(Disk, ShortReadsThatAddUpToTheSizeAndGrowthAfterItAreNoError) {
  TScriptedFile Pieces("'a' 'bc'", 8, {3, 1, 4});
  EXPECT_EQ(ReadFileTextFrom(Pieces, u"f.pas"), u"'a' 'bc'");
  // A file that grows while it is read is read up to the size it had when opened.
  TScriptedFile Growing("'a' and more", 3, {100, 100});
  EXPECT_EQ(ReadFileTextFrom(Growing, u"f.pas"), u"'a'");
}

TEST(Disk, ReusedBuffersHoldExactlyTheFileReadLast) {
  TReadBuffers Buffers;
  TScriptedFile Long("'long literal' with more after it", 33, {33});
  ReadFileInto(Long, u"long.pas", Buffers);
  EXPECT_EQ(Buffers.Text, u"'long literal' with more after it");
  // A shorter file after a longer one: nothing of the longer one may show through.
  TScriptedFile Short("'s'", 3, {3});
  ReadFileInto(Short, u"short.pas", Buffers);
  EXPECT_EQ(Buffers.Text, u"'s'");
  TScriptedFile Empty("", 0, {});
  ReadFileInto(Empty, u"empty.pas", Buffers);
  EXPECT_EQ(Buffers.Text, u"");
  // And a longer one again, past the room the first one made.
  const std::string Big(100, 'b');
  TScriptedFile Longer(Big, 100, {50, 50});
  ReadFileInto(Longer, u"longer.pas", Buffers);
  EXPECT_EQ(Buffers.Text, std::u16string(100, u'b'));
}

TEST(Disk, FileThatCannotBeOpenedRaisesFOpenErrorWithTheTrimmedReason) {
  TScriptedFile Vanished("", 0, {}, u"No such file or directory. \r\n");
  try {
    ReadFileTextFrom(Vanished, u"/src/gone.pas");
    FAIL() << "no error raised";
  } catch (const EFOpenError& E) {
    EXPECT_EQ(E.Message(), u"Cannot open file \"/src/gone.pas\". No such file or directory");
  }
}
