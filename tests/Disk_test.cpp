// Tests of reading files: opening, errors, and decoding in pieces wherever they are cut.

#include "Disk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include "Errors.h"
#include "Platform.h"
#include "TestFiles.h"

namespace {

// ReadFileText through AFile, as ReadFileInto reads it, with buffers of its own.
template <class TFile>
std::u16string ReadFileTextFrom(TFile& AFile, const std::u16string& AFileName,
                                TReadBuffers ABuffers = TReadBuffers()) {
  ReadFileInto(AFile, AFileName, ABuffers);
  return std::move(ABuffers.Text);
}

}  // namespace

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
  // A byte-order mark makes the file UTF-8 on every system and is not removed.
  EXPECT_EQ(ReadFileText(U16Path(Dir.Write("bom.pas", "\xEF\xBB\xBFx\xC3\xA9"))), u"\uFEFFx\u00E9");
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
  /// How many bytes of the content were handed out in all.
  size_t BytesRead() const { return FRead; }

 private:
  std::string FContent;
  int64_t FSize;
  std::vector<int64_t> FReads;
  const char16_t* FOpenError;
  size_t FNext = 0;
  size_t FRead = 0;
};

// A read step that hands out as much as the reader asks for.
constexpr int64_t kAsAsked = INT64_MAX;

// A file of AContent that hands it out as asked, up to its end.
TScriptedFile WholeFile(const std::string& AContent) {
  return TScriptedFile(AContent, static_cast<int64_t>(AContent.size()),
                       std::vector<int64_t>(AContent.size() + 1, kAsAsked));
}

// The names of the code pages the tests decode from, as each platform's decoder takes them.
#ifdef _WIN32
const std::string kUtf8CodePage = "65001";
const std::string kShiftJisCodePage = "932";
const std::string kLatin1CodePage = "1252";
#else
const std::string kUtf8CodePage = "UTF-8";
const std::string kShiftJisCodePage = "CP932";
const std::string kLatin1CodePage = "ISO-8859-1";
#endif

// AContent read as a file APieceSize bytes at a time and decoded from ACodePage.
std::u16string ReadInPieces(const std::string& AContent, size_t APieceSize,
                            const std::string& ACodePage) {
  TScriptedFile File = WholeFile(AContent);
  std::u16string Text =
      ReadFileTextFrom(File, u"f.pas", TReadBuffers(APieceSize, platform::TTextDecoder(ACodePage)));
  EXPECT_EQ(File.BytesRead(), AContent.size()) << "every byte is read once";
  return Text;
}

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

TEST(Disk, FileWhoseTextCannotBeHeldRunsOutOfMemoryBeforeAnythingIsRead) {
  std::vector<uint64_t> Sizes = {std::u16string().max_size() + uint64_t{1}};
  // On a 32-bit system a size past what a size_t counts must not be cut down to one that fits.
  if (SIZE_MAX < UINT64_MAX) Sizes.push_back(uint64_t{SIZE_MAX} + 4);
  for (uint64_t Size : Sizes) {
    TScriptedFile Huge("'x'", static_cast<int64_t>(Size), {kAsAsked, 0});
    EXPECT_THROW(ReadFileTextFrom(Huge, u"huge.pas"), std::bad_alloc) << Size;
    EXPECT_EQ(Huge.BytesRead(), 0u) << Size;
  }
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

TEST(Disk, CharacterCutByAPieceBoundaryAtEveryOffsetDecodesWhole) {
  // Each sequence is put after 0 to 3 ASCII bytes and read four bytes at a time, so that a
  // piece boundary falls at every offset inside it; invalid sequences must come out as they
  // do in one piece, which for our own decoder is one replacement per maximal ill-formed part.
  struct Case {
    const char* Bytes;
    const char16_t* Text;
  } Cases[] = {
      {"\xC3\xA9", u"\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xE2\x82x", u"\uFFFDx"},                // cut short by an ASCII byte
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},  // overlong: the lead alone is bad
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xF0\x9F\x98\xC3\xA9", u"\uFFFD\u00E9"},  // cut short by another sequence
      {"\x80\xBF\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"\xFF\xC3\xA9", u"\uFFFD\u00E9"},
  };
  for (const Case& C : Cases) {
    for (size_t Before = 0; Before <= 3; ++Before) {
      const std::string Bytes = std::string(Before, 'a') + C.Bytes + "'z'";
      const std::u16string Whole = ReadInPieces(Bytes, Bytes.size(), kUtf8CodePage);
#ifndef _WIN32
      // Our own decoder; the system's conversion on Windows has its own ways with bad bytes.
      EXPECT_EQ(Whole, std::u16string(Before, u'a') + C.Text + u"'z'") << C.Bytes;
#endif
      EXPECT_EQ(ReadInPieces(Bytes, 4, kUtf8CodePage), Whole)
          << C.Bytes << " after " << Before << " bytes";
    }
  }
}

TEST(Disk, PiecesOfAnySizeGiveTheTextOfOnePiece) {
  // Every piece size from one byte up, the last piece of each read shorter than the others,
  // and a character cut short at the very end of the file.
  struct Case {
    const std::string* CodePage;
    std::string Bytes;
    std::u16string Text;
  };
  std::vector<Case> Cases = {
      {&kUtf8CodePage, "'\xC3\xA9t\xC3\xA9' \xF0\x9F\x98\x80 \xE2\x82\xAC\r\n\xE2\x82",
       u"'\u00E9t\u00E9' \U0001F600 \u20AC\r\n\uFFFD"},
      {&kUtf8CodePage, std::string("\0\xEF\xBB\xBF\0", 5), std::u16string(u"\0\uFEFF\0", 3)},
      // Shift-JIS: trail bytes include ASCII values, lead bytes repeat, a lead byte ends it.
      {&kShiftJisCodePage, "'\x82\xA0\x88\x9F' \x81\x81\x81\x81 \x83\x41x",
       u"'\u3042\u4E9C' \uFF1D\uFF1D \u30A2x"},
      {&kLatin1CodePage, "'caf\xE9' \xA9\xFF", u"'caf\u00E9' \u00A9\u00FF"},
  };
#ifndef _WIN32
  // A codeset that iconv decodes holding a letter back to see whether a tone mark combines
  // with it, the last one given up at the end of the file: a combined pair (a and its acute)
  // is one character. (The single-byte code pages of sources go through tables of their own,
  // one character a byte.)
  const std::string Vietnamese = "TCVN5712-1";
  Cases.push_back({&Vietnamese, "'a\xB3' a", u"'\u00E1' a"});
  // A lead byte alone at the very end is a character cut short, not one still to come.
  const std::string EucJp = "EUC-JP";
  Cases.push_back({&kShiftJisCodePage, "'\x82\xA0' \x82", u"'\u3042' \uFFFD"});
  Cases.push_back({&EucJp, "'\xA4\xA2' \xA4", u"'\u3042' \uFFFD"});
#endif
  for (const Case& C : Cases) {
    EXPECT_EQ(ReadInPieces(C.Bytes, C.Bytes.size(), *C.CodePage), C.Text) << *C.CodePage;
    for (size_t Piece = 1; Piece < C.Bytes.size(); ++Piece)
      EXPECT_EQ(ReadInPieces(C.Bytes, Piece, *C.CodePage), C.Text)
          << *C.CodePage << ", pieces of " << Piece;
  }
}

TEST(Disk, RandomBytesDecodeTheSameInPiecesAsInOne) {
  // Whatever the bytes, and in code pages where a character takes one to four bytes, the
  // cuts between pieces leave no trace in the text.
  std::vector<std::string> CodePages = {kUtf8CodePage, kShiftJisCodePage, kLatin1CodePage};
#ifndef _WIN32
  CodePages.push_back("EUC-JP");   // three-byte characters, through iconv
  CodePages.push_back("GB18030");  // four-byte characters, through iconv
#endif
  std::mt19937 Random(11);
  for (const std::string& CodePage : CodePages) {
    for (int Round = 0; Round < 20; ++Round) {
      std::string Bytes(200, '\0');
      // Half the rounds mostly bytes from 0x80 up, where lead and trail bytes live.
      for (char& Byte : Bytes)
        Byte = static_cast<char>(Round % 2 ? 0x80 | Random() : Random());
      const std::u16string Whole = ReadInPieces(Bytes, Bytes.size(), CodePage);
      for (size_t Piece : {1, 2, 3, 5, 7, 64})
        EXPECT_EQ(ReadInPieces(Bytes, Piece, CodePage), Whole)
            << CodePage << ", round " << Round << ", pieces of " << Piece;
    }
  }
}

TEST(Disk, FileThatShrinksWhileReadInPiecesRaisesReadError) {
  // The size promises 100 bytes, the file ends after 40: after two whole pieces and part of
  // a third, with a character cut at the first piece's end.
  TScriptedFile Shrunk(std::string(15, 'x') + "\xC3\xA9" + std::string(23, 'y'), 100,
                       std::vector<int64_t>(10, kAsAsked));
  try {
    ReadFileTextFrom(Shrunk, u"f.pas", TReadBuffers(16, platform::TTextDecoder(kUtf8CodePage)));
    FAIL() << "no error raised";
  } catch (const EReadError& E) {
    EXPECT_EQ(E.Message(), u"Stream read error");
  }
  EXPECT_EQ(Shrunk.BytesRead(), 40u);
}

TEST(Disk, DecoderStartsEachFileAfreshWithReusedBuffers) {
  // A file that ends in the middle of a character must not lend its bytes to the next one.
  TReadBuffers Buffers(4, platform::TTextDecoder(kUtf8CodePage));
  TScriptedFile Cut = WholeFile("'a' \xE2\x82");
  ReadFileInto(Cut, u"cut.pas", Buffers);
  EXPECT_EQ(Buffers.Text, u"'a' \uFFFD");
  TScriptedFile Next = WholeFile("\xAC'b'");
  ReadFileInto(Next, u"next.pas", Buffers);
  EXPECT_EQ(Buffers.Text, u"\uFFFD'b'");
}

TEST(Disk, DeclaredEncodingDecidesTheDecodingWhateverTheDecodersCodePage) {
  // Read with a decoder of the Latin-1 code page, in pieces of every size from the one that
  // holds the declaration up: a mark or a directive in the first piece counts.
  struct Case {
    std::string Declaration;
    std::string Body;
    std::u16string Text;
  } Cases[] = {
      {"\xEF\xBB\xBF", "'caf\xC3\xA9' '\xF0\x9F\x98\x80'", u"\uFEFF'caf\u00E9' '\U0001F600'"},
      {"\xFF\xFE", std::string("'\0\xE9\0'\0 \0\x3D\xD8\x00\xDE", 12),
       u"\uFEFF'\u00E9' \U0001F600"},
      {"\xFE\xFF", std::string("\0'\0\xE9\0'\0 \xD8\x3D\xDE\x00", 12),
       u"\uFEFF'\u00E9' \U0001F600"},
      {"{$codepage utf8}", "'caf\xC3\xA9'", u"{$codepage utf8}'caf\u00E9'"},
      {"{$CODEPAGE CP1251}", "'\xCF\xF0\xE8'", u"{$CODEPAGE CP1251}'\u041F\u0440\u0438'"},
      {"(*$codepage koi8-r*)", "'\xF0\xD2\xC9'", u"(*$codepage koi8-r*)'\u041F\u0440\u0438'"},
      {"{$codepage cp932}", "'\x82\xA0\x88\x9F'", u"{$codepage cp932}'\u3042\u4E9C'"},
      // A name that is none, one the system cannot convert, and a directive in a literal:
      // the decoder's own code page.
      {"{$codepage nosuch}", "'\xCF'", u"{$codepage nosuch}'\u00CF'"},
      {"{$codepage cp3021}", "'\xCF'", u"{$codepage cp3021}'\u00CF'"},
      {"'{$codepage cp1251}'", "'\xCF'", u"'{$codepage cp1251}''\u00CF'"},
  };
  for (const Case& C : Cases) {
    const std::string Bytes = C.Declaration + C.Body;
    for (size_t Piece = C.Declaration.size(); Piece <= Bytes.size(); ++Piece)
      EXPECT_EQ(ReadInPieces(Bytes, Piece, kLatin1CodePage), C.Text)
          << C.Declaration << ", pieces of " << Piece;
  }
}

TEST(Disk, FileAfterOneThatDeclaredItsEncodingIsInTheDecodersOwnAgain) {
  TReadBuffers Buffers(kReadPieceSize, platform::TTextDecoder(kLatin1CodePage));
  const std::string Declared[] = {"{$codepage cp1251}'\xCF'", std::string("\xFF\xFE'\0", 4),
                                  "\xEF\xBB\xBF'\xC3\xA9'"};
  for (const std::string& First : Declared) {
    TScriptedFile DeclaredFile = WholeFile(First);
    ReadFileInto(DeclaredFile, u"declared.pas", Buffers);
    TScriptedFile Plain = WholeFile("'\xCF'");
    ReadFileInto(Plain, u"plain.pas", Buffers);
    EXPECT_EQ(Buffers.Text, u"'\u00CF'") << First;
  }
}

#ifndef _WIN32
TEST(Disk, RestartLeavesNoShiftStateOfTheFileBefore) {
  // In ISO-2022-JP an escape sequence switches to two-byte characters until another switches
  // back; a file that ends early (a read that failed) may leave the decoder switched.
  platform::TTextDecoder Decoder("ISO-2022-JP");
  for (bool Declared : {false, true}) {
    std::u16string Text;
    Decoder.Restart();
    Decoder.Decode("\x1B$B", false, Text);
    Text.clear();
    if (Declared)
      Decoder.Restart(TDeclaredEncoding{});
    else
      Decoder.Restart();
    Decoder.Decode("AB", true, Text);
    EXPECT_EQ(Text, u"AB") << (Declared ? "Restart(declared)" : "Restart()");
  }
}
#endif
