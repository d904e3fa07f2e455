// Tests of standard output: buffering, console slices, encoding, write errors and the error report.

#include "Output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Errors.h"
#include "Platform.h"

using namespace std::string_literals;

namespace {

// Records every write the stream makes; fails from the FailAt-th write on.
struct TRecordingSink {
  std::vector<std::string> Writes;
  size_t FailAt = SIZE_MAX;
  int Code = 0;

  TTextOutput::TSink Sink() {
    return [this](const char* ABytes, size_t ALength) {
      if (Writes.size() >= FailAt) return Code;
      Writes.emplace_back(ABytes, ALength);
      return 0;
    };
  }
  std::string All() const {
    std::string Result;
    for (const std::string& W : Writes)
      Result += W;
    return Result;
  }
};

std::string Eol() {
  return std::string(platform::LineEnd().begin(), platform::LineEnd().end());
}

std::string Repeat(const std::string& ABytes, size_t ACount) {
  std::string Result;
  for (size_t I = 0; I < ACount; ++I)
    Result += ABytes;
  return Result;
}

// Redirected output is UTF-8 on POSIX (these tests set no locale, and no locale counts as
// UTF-8) and in the ANSI code page on Windows, where the expected bytes are those of code
// page 1252, the one Wine gives in the locales the tests run in. Each expectation states
// both, and Windows in another code page skips.
#ifdef _WIN32
constexpr bool kUtf8Output = false;
#else
constexpr bool kUtf8Output = true;
#endif

const char* Bytes(const char* AUtf8, const char* ACp1252) {
  return kUtf8Output ? AUtf8 : ACp1252;
}

// Surrogate pairs at both ends of the range beyond the Basic Multilingual Plane and between:
// a half misjudged at either end shows only with its own pair.
struct TPair {
  const char16_t* Text;
  const char* Utf8;
};
const TPair kPairs[] = {{u"\U00010000", "\xF0\x90\x80\x80"},
                        {u"\U0001F600", "\xF0\x9F\x98\x80"},
                        {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"}};

// Compares long outputs and tells where they first differ, rather than printing them whole.
testing::AssertionResult SameBytes(const std::string& AActual, const std::string& AExpected) {
  if (AActual == AExpected) return testing::AssertionSuccess();
  size_t At = 0;
  while (At < AActual.size() && At < AExpected.size() && AActual[At] == AExpected[At])
    ++At;
  return testing::AssertionFailure()
         << AActual.size() << " bytes where " << AExpected.size() << " were expected, first"
         << " difference at byte " << At << ": " << testing::PrintToString(AActual.substr(At, 16))
         << " instead of " << testing::PrintToString(AExpected.substr(At, 16));
}

bool OutputCodePageIsKnown() {
  if (kUtf8Output) return true;
  std::string Euro;
  platform::AppendEncodedOutput(u"\u20AC", false, Euro);
  return Euro == "\x80";
}

}  // namespace

TEST(Output, RedirectedOutputGoesOutInFullBuffersAndTheRestOnFlush) {
  TRecordingSink Recorder;
  TTextOutput Out(false, Recorder.Sink());
  std::u16string Line(50, u'x');
  for (int I = 0; I < 5; ++I)
    Out.WriteLn(Line);
  size_t Total = 5 * (50 + Eol().size());
  ASSERT_EQ(Recorder.Writes.size(), Total / 128);
  for (const std::string& W : Recorder.Writes)
    EXPECT_EQ(W.size(), 128u);
  Out.Flush();
  EXPECT_EQ(Recorder.All().size(), Total);
  EXPECT_EQ(Recorder.All().substr(0, 50 + Eol().size()), std::string(50, 'x') + Eol());
}

// A line far longer than the pieces it is encoded in, with a surrogate pair wherever a piece
// could end, comes out as the encoding of the whole line, still in full buffers. A pair that
// the code page cannot represent is one character, and becomes one default character.
TEST(Output, LongLineComesOutWholeWithSurrogatePairsIntact) {
  if (!OutputCodePageIsKnown()) GTEST_SKIP() << "the ANSI code page is not 1252";
  std::u16string Line;
  for (int I = 0; I < 4000; ++I)
    Line += u"abc\U0001F600";  // five units, so pairs fall on every offset in turn
  TRecordingSink Recorder;
  TTextOutput Out(false, Recorder.Sink());
  Out.WriteLn(Line);
  for (const std::string& W : Recorder.Writes)
    EXPECT_EQ(W.size(), 128u);
  Out.Flush();
  EXPECT_TRUE(
      SameBytes(Recorder.All(), Repeat(Bytes("abc\xF0\x9F\x98\x80", "abc?"), 4000) + Eol()));
}

// Text with no ASCII at all reaches the encoder in one run, which it takes in pieces of 4096
// units. Each prefix puts the first piece's end at another place in the five-unit pattern, one
// of them between the two halves of a pair: no piece may end there, as each half would then
// be replaced. (Code page 1252 has no character for the pair, which becomes one default
// character; its halves cut apart would become two.)
TEST(OutputPieces, LongTextWithoutAsciiKeepsEverySurrogatePairWhereverAPieceEnds) {
  if (!OutputCodePageIsKnown()) GTEST_SKIP() << "the ANSI code page is not 1252";
  const std::string Acute = Bytes("\xC3\xA9", "\xE9");
  for (const TPair& Pair : kPairs) {
    const std::string Pattern =
        Bytes(("\xC3\xA9\xC3\xA9\xC3\xA9"s + Pair.Utf8).c_str(), "\xE9\xE9\xE9?");
    for (size_t Prefix = 0; Prefix < 5; ++Prefix) {
      std::u16string Line(Prefix, u'\u00E9');
      for (int I = 0; I < 4100; ++I)
        Line += u"\u00E9\u00E9\u00E9"s + Pair.Text;
      TRecordingSink Recorder;
      TTextOutput Out(false, Recorder.Sink());
      Out.WriteLn(Line);
      for (const std::string& W : Recorder.Writes)
        EXPECT_EQ(W.size(), 128u);
      Out.Flush();
      EXPECT_TRUE(SameBytes(Recorder.All(), Repeat(Acute, Prefix) + Repeat(Pattern, 4100) + Eol()))
          << Pair.Utf8 << ", prefix " << Prefix;
    }
  }
}

// ASCII next to other characters, lone surrogates among them, across many buffers: the bytes
// are those of converting the whole text at once, lone halves each replaced.
TEST(Output, AsciiBesideOtherCharactersComesOutAsTheConversionOfTheWhole) {
  if (!OutputCodePageIsKnown()) GTEST_SKIP() << "the ANSI code page is not 1252";
  std::u16string Line;
  std::string Expected;
  for (int I = 0; I < 60; ++I) {
    Line += u"x\u00E9yz\u20AC";
    Line += static_cast<char16_t>(0xD800);  // a high half before ASCII
    Line += u"q";
    Line += static_cast<char16_t>(0xDC00 + I);  // a low half after ASCII
    Line += std::u16string(static_cast<size_t>(I % 7), u'.');
    Expected += Bytes("x\xC3\xA9yz\xE2\x82\xAC\xEF\xBF\xBDq\xEF\xBF\xBD", "x\xE9yz\x80?q?");
    Expected += std::string(static_cast<size_t>(I % 7), '.');
  }
  TRecordingSink Recorder;
  TTextOutput Out(false, Recorder.Sink());
  Out.Write(Line);
  Out.WriteLn(u"\u00FCend");
  for (const std::string& W : Recorder.Writes)
    EXPECT_EQ(W.size(), 128u);
  Out.Flush();
  EXPECT_TRUE(SameBytes(Recorder.All(), Expected + Bytes("\xC3\xBC", "\xFC") + "end" + Eol()));
}

TEST(Output, ConsoleOutputWritesEachCompleteLineAtOnce) {
  TRecordingSink Recorder;
  TTextOutput Out(true, Recorder.Sink());
  Out.Write(u"* Path: ");
  EXPECT_TRUE(Recorder.Writes.empty());
  Out.WriteLn(u"x");
  Out.WriteLn();
  ASSERT_EQ(Recorder.Writes.size(), 2u);
  EXPECT_EQ(Recorder.Writes[0], "* Path: x" + Eol());
  EXPECT_EQ(Recorder.Writes[1], Eol());
}

TEST(Output, FailedWriteRaisesInOutErrorWithTheSystemsMessage) {
  TRecordingSink Recorder;
  Recorder.FailAt = 1;
  Recorder.Code = 28;
  TTextOutput Out(false, Recorder.Sink());
  Out.Write(std::u16string(200, u'a'));  // the first full buffer goes out
  ASSERT_EQ(Recorder.Writes.size(), 1u);
  try {
    Out.Write(std::u16string(100, u'b'));
    FAIL() << "no error raised";
  } catch (const EInOutError& E) {
    EXPECT_EQ(E.Message(), platform::WriteErrorMessage(28));
  }
  EXPECT_EQ(Recorder.Writes[0], std::string(128, 'a'));
}

TEST(Output, InOutErrorMessagesHaveTheirOwnTexts) {
  EXPECT_EQ(InOutErrorMessage(2), u"The specified file was not found");
  EXPECT_EQ(InOutErrorMessage(3), u"Invalid file name - %s");
  EXPECT_EQ(InOutErrorMessage(4), u"Too many open files");
  EXPECT_EQ(InOutErrorMessage(5), u"File access denied");
  EXPECT_EQ(InOutErrorMessage(100), u"Read beyond end of file");
  EXPECT_EQ(InOutErrorMessage(101), u"Disk full");
  EXPECT_EQ(InOutErrorMessage(106), u"Invalid numeric input");
  EXPECT_EQ(InOutErrorMessage(105), u"I/O error 105");
  EXPECT_EQ(InOutErrorMessage(32), u"I/O error 32");
}

TEST(Output, ErrorReportHasKindModuleAddressAndMessageLines) {
  EXPECT_EQ(
      FormatErrorReport("EReadError", u"Stream read error", u"quarrin.exe", 0x0040A1B2, u"\r\n"),
      u"Exception EReadError in module quarrin.exe at 0040A1B2.\r\nStream read error.\r\n\r\n");
  // A message that already ends in a full stop gets none added; an empty one gets none.
  EXPECT_EQ(FormatErrorReport("E", u"Done.", u"q", 0xFFFFFFFF, u"\n"),
            u"Exception E in module q at FFFFFFFF.\nDone.\n\n");
  EXPECT_EQ(FormatErrorReport("E", u"", u"q", 0, u"\n"),
            u"Exception E in module q at 00000000.\n\n\n");
  EXPECT_EQ(FormatErrorReport("E", std::u16string(2000, u'm'), u"q", 0, u"\n").size(), 1024u);
}

TEST(Output, ErrorAddressNamesThePlaceTheErrorWasRaised) {
  // One raise site, reached twice, and a second site: the address tells the sites apart and
  // stays the same for one site.
  auto RaiseHere = [] { return EReadError().Address(); };
  const uint32_t First = RaiseHere();
  EXPECT_EQ(RaiseHere(), First);
  EXPECT_NE(EReadError().Address(), First);
}

// A console decodes every write on its own: a line goes out in one write, and one longer than
// a slice goes out in slices that each end between two characters.
namespace {

struct TConsoleCase {
  const char* Name;
  std::vector<std::u16string> Pieces;  // written with Write, then WriteLn()
  std::vector<std::u16string> Slices;  // the line's text as it must be cut, line end aside
};

std::u16string Filler(size_t ACount) {
  return std::u16string(ACount, u'a');
}

std::string EncodedForConsole(std::u16string_view AText) {
  std::string Bytes;
  platform::AppendEncodedOutput(AText, true, Bytes);
  return Bytes;
}

}  // namespace

TEST(ConsoleOutput, LinesGoOutWholeOrInSlicesThatEndBetweenCharacters) {
  constexpr size_t S = TTextOutput::kConsoleSlice;
  for (const TPair& Each : kPairs) {
    SCOPED_TRACE(Each.Utf8);
    const std::u16string Pair = Each.Text;
    const std::u16string High(1, Pair[0]), Low(1, Pair[1]);
    const std::vector<TConsoleCase> Cases = {
        {"short line", {u"x\u20AC" + Filler(S - 10)}, {u"x\u20AC" + Filler(S - 10)}},
        {"line of exactly one slice", {Filler(S)}, {Filler(S), u""}},
        {"pair across the boundary", {Filler(S - 1) + Pair + u"z"}, {Filler(S - 1), Pair + u"z"}},
        {"pair across the boundary and two writes",
         {Filler(S - 1) + High, Low + u"z"},
         {Filler(S - 1), Pair + u"z"}},
        {"pair just before the boundary",
         {Filler(S - 2), Pair, u"z"},
         {Filler(S - 2) + Pair, u"z"}},
        {"lone first half at the boundary",
         {Filler(S - 1) + High + u"q"},
         {Filler(S - 1), High + u"q"}},
        {"three slices and a bit at once",
         {Filler(3 * S + 5)},
         {Filler(S), Filler(S), Filler(S), Filler(5)}},
    };
    const std::u16string LineEnd(platform::LineEnd());
    for (const TConsoleCase& Case : Cases) {
      SCOPED_TRACE(Case.Name);
      TRecordingSink Recorder;
      TTextOutput Out(true, Recorder.Sink());
      std::u16string Whole;
      for (const std::u16string& Piece : Case.Pieces) {
        Out.Write(Piece);
        Whole += Piece;
      }
      Out.WriteLn();
      std::vector<std::string> Expected;
      for (size_t I = 0; I < Case.Slices.size(); ++I)
        Expected.push_back(
            EncodedForConsole(Case.Slices[I] + (I + 1 == Case.Slices.size() ? LineEnd : u"")));
      EXPECT_EQ(Recorder.Writes, Expected);
      EXPECT_EQ(Recorder.All(), EncodedForConsole(Whole + LineEnd));  // no character was cut
    }
  }
}

TEST(ConsoleOutput, FlushWritesAnUnfinishedLineAndAFailedWriteIsNotRepeated) {
  TRecordingSink Recorder;
  TTextOutput Out(true, Recorder.Sink());
  Out.Write(u"* Path: ");
  Out.Flush();
  Out.Flush();
  EXPECT_EQ(Recorder.Writes, std::vector<std::string>{"* Path: "});

  Recorder.FailAt = 1;
  Recorder.Code = 28;
  Out.Write(u"lost");
  EXPECT_THROW(Out.Flush(), EInOutError);
  Recorder.FailAt = SIZE_MAX;
  Out.Flush();  // as before the error report: what failed is gone
  EXPECT_EQ(Recorder.Writes, std::vector<std::string>{"* Path: "});
}
