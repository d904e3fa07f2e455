#include "Prefilter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// What a search looks for: single units, and pairs separated by blanks.
struct TLookFor {
  std::u16string_view Units;
  std::u16string_view Pairs = {};
};

// True when a unit of ALookFor stands at AText[AI], or a pair begins there.
bool StandsAt(const std::u16string& AText, size_t AI, const TLookFor& ALookFor) {
  if (ALookFor.Units.find(AText[AI]) != std::u16string_view::npos) return true;
  for (size_t P = 0; P + 1 < ALookFor.Pairs.size(); P += 3)
    if (AI + 1 < AText.size() && AText[AI] == ALookFor.Pairs[P] &&
        AText[AI + 1] == ALookFor.Pairs[P + 1])
      return true;
  return false;
}

// The search as its definition reads: the first unit or pair of the set, and every CR, lone LF
// and CR LF pair before it, each counted once; ABefore is the unit before the text.
TFound Reference(const std::u16string& AText, const TLookFor& ALookFor, char16_t ABefore) {
  TFound Found;
  size_t I = 0;
  for (; I < AText.size() && !StandsAt(AText, I, ALookFor); ++I) {
    const bool AfterCR = (I == 0 ? ABefore : AText[I - 1]) == u'\r';
    if (AText[I] == u'\r' || (AText[I] == u'\n' && !AfterCR)) ++Found.Lines;
    if (AText[I] == u'\r' || AText[I] == u'\n') Found.LastLineEnd = AText.data() + I;
  }
  Found.At = AText.data() + I;
  return Found;
}

using TSearch = TFound (*)(const char16_t*, const char16_t*, const TUnitSet&, char16_t);

struct TVersion {
  const char* Name;
  TSearch Search;
};

const TVersion kVersions[] = {{"plain", FindFirstOfPlain}, {"vector", FindFirstOfVector}};

void ExpectFound(const TFound& AFound, const TFound& AExpected, const std::u16string& AText) {
  EXPECT_EQ(AFound.At - AText.data(), AExpected.At - AText.data());
  EXPECT_EQ(AFound.Lines, AExpected.Lines);
  EXPECT_EQ(AFound.LastLineEnd == nullptr ? -1 : AFound.LastLineEnd - AText.data(),
            AExpected.LastLineEnd == nullptr ? -1 : AExpected.LastLineEnd - AText.data());
}

TEST(Prefilter, FindsTheFirstUnitOfTheSetAndCountsTheLineEndsBeforeIt) {
  struct TCase {
    std::u16string Text;
    TLookFor LookFor;
    char16_t Before;  // the unit before the text
    long At;
    size_t Lines;
    long LastLineEnd;  // -1: none
  } Cases[] = {
      {u"ab'c", {u"'"}, 0, 2, 0, -1},
      {u"abc", {u"'{/"}, 0, 3, 0, -1},
      {u"", {u"'"}, 0, 0, 0, -1},
      {u"a\r\nb\nc\rd{", {u"'{/"}, 0, 8, 3, 6},
      {u"\n\r\n\r\r/", {u"/"}, 0, 5, 4, 4},
      {u"\nx'", {u"'"}, u'\r', 2, 0, 0},  // the LF finishes the CR before the stretch
      {u"\nx'", {u"'"}, u'\n', 2, 1, 0},  // after a LF, a LF ends a line of its own
      {u"\r\n", {u"\r\n"}, 0, 0, 0, -1},
      {u"x\r\n", {u"\n"}, 0, 2, 1, 1},
      // Units above ASCII never match, whatever their low or high byte.
      {u"\u0127\u8027\uff27\u2700\u270a\u0a27\u0d0a'", {u"'"}, 0, 7, 0, -1},
      {u"\0'"s, {u"'"}, 0, 1, 0, -1},
      // A pair is found at its first unit, and only where its second follows directly.
      {u"a(b ( *(*", {u"'", u"(*"}, 0, 7, 0, -1},
      {u"/ /\n/*", {u"'", u"// /*"}, 0, 4, 1, 3},
      {u"x//", {u"'", u"// /*"}, 0, 1, 0, -1},
      // Units above ASCII with an asterisk's low byte, and a first unit as the last one.
      {u"(\u012a(\u802a(", {u"'", u"(*"}, 0, 5, 0, -1},
      {u"*(*", {u"'", u"(*"}, 0, 1, 0, -1},
      {u"(*'", {u"'", u"(*"}, 0, 0, 0, -1},
  };
  for (const TCase& Case : Cases) {
    for (const TVersion& Version : kVersions) {
      SCOPED_TRACE(testing::PrintToString(Case.Text) + " " + Version.Name);
      const TUnitSet Set(Case.LookFor.Units, Case.LookFor.Pairs);
      const TFound Found =
          Version.Search(Case.Text.data(), Case.Text.data() + Case.Text.size(), Set, Case.Before);
      TFound Expected;
      Expected.At = Case.Text.data() + Case.At;
      Expected.Lines = Case.Lines;
      Expected.LastLineEnd = Case.LastLineEnd < 0 ? nullptr : Case.Text.data() + Case.LastLineEnd;
      ExpectFound(Found, Expected, Case.Text);
    }
  }
}

// Every length up to a few vector widths, with a line end at every offset and a unit or a pair
// of the set at every offset, among characters that come close to them (the same low byte, the
// same high byte, a surrogate, the first or second unit of a pair alone).
TEST(Prefilter, BothVersionsMatchTheDefinitionAtEveryOffsetAndLength) {
  const char16_t Fillers[] = {u'a', u' ', 0x0127, 0x8027, 0x270A, 0xD800, 0x0A0D,
                              u'x', 0,    u'(',   u'*',   0x012A, u'/'};
  const std::u16string Breaks[] = {u"\r", u"\n", u"\r\n", u"\n\r", u"\r\r\n"};
  const std::u16string Inserted[] = {u"'", u"{", u"}", u"/", u"(*", u"//", u"/*", u"("};
  const TLookFor Sets[] = {
      {u"'"}, {u"'{/"}, {u"}"}, {u"\r\n"}, {u"'{", u"(* // /*"}, {u"\"", u"// /*"}, {u"}", u"(*"}};
  size_t Failures = 0;
  for (size_t Length = 0; Length <= 70 && Failures < 10; ++Length) {
    std::u16string Base;
    for (size_t I = 0; I < Length; ++I)
      Base += Fillers[(I + Length) % std::size(Fillers)];
    for (size_t BreakAt = 0; BreakAt <= Length; ++BreakAt) {
      std::u16string Broken = Base;
      Broken.insert(BreakAt, Breaks[(Length + BreakAt) % std::size(Breaks)]);
      for (size_t UnitAt = 0; UnitAt <= Broken.size() + 1; ++UnitAt) {
        std::u16string Text = Broken;  // the last round has no unit of the set
        if (UnitAt <= Broken.size())
          Text.insert(UnitAt, Inserted[(UnitAt + BreakAt) % std::size(Inserted)]);
        for (const TLookFor& LookFor : Sets) {
          const TUnitSet Set(LookFor.Units, LookFor.Pairs);
          for (char16_t Before : {u'\0', u'\r', u'\n'}) {
            const TFound Expected = Reference(Text, LookFor, Before);
            for (const TVersion& Version : kVersions) {
              const TFound Found =
                  Version.Search(Text.data(), Text.data() + Text.size(), Set, Before);
              if (Found.At == Expected.At && Found.Lines == Expected.Lines &&
                  Found.LastLineEnd == Expected.LastLineEnd)
                continue;
              ++Failures;
              ADD_FAILURE() << Version.Name << " in " << testing::PrintToString(Text) << " for "
                            << testing::PrintToString(std::u16string(LookFor.Units)) << " "
                            << testing::PrintToString(std::u16string(LookFor.Pairs)) << " after "
                            << static_cast<int>(Before);
              ExpectFound(Found, Expected, Text);
            }
          }
        }
      }
    }
  }
}

// A word in any letter case, at every offset of texts of every length up to a few vector
// widths, among units that fold or narrow close to its letters; and cut short at the end.
TEST(Prefilter, BothWordSearchesFindTheFirstPlaceInAnyCase) {
  const std::u16string_view Word = u"resourcestring";
  const std::u16string Forms[] = {u"resourcestring", u"ResourceString", u"RESOURCESTRING",
                                  u"resourcestrinG", u"resourcestrin",  u"esourcestring"};
  const char16_t Fillers[] = {u'r', u'g', u'R', 0x0172, 0x8067, 0xFF72, u' ', u'x', 0};
  for (size_t Length = 0; Length <= 60; ++Length) {
    std::u16string Base;
    for (size_t I = 0; I < Length; ++I)
      Base += Fillers[(I * 7 + Length) % std::size(Fillers)];
    for (size_t At = 0; At <= Length; ++At) {
      for (const std::u16string& Form : Forms) {
        std::u16string Text = Base;
        Text.insert(At, Form);
        for (size_t Cut : {size_t{0}, size_t{1}}) {
          const char16_t* const End = Text.data() + Text.size() - Cut;
          const char16_t* Expected = End;
          for (const char16_t* P = Text.data(); End - P >= static_cast<std::ptrdiff_t>(Word.size());
               ++P) {
            size_t I = 0;
            while (I < Word.size() && (P[I] >= u'A' && P[I] <= u'Z' ? P[I] + 32 : P[I]) == Word[I])
              ++I;
            if (I == Word.size()) {
              Expected = P;
              break;
            }
          }
          EXPECT_EQ(FindWordPlain(Text.data(), End, Word), Expected)
              << testing::PrintToString(Text) << " cut " << Cut;
          EXPECT_EQ(FindWordVector(Text.data(), End, Word), Expected)
              << testing::PrintToString(Text) << " cut " << Cut;
        }
      }
    }
  }
}

// A pair whose second unit lies past the range's end is not in the range, however the range
// falls into blocks of sixteen: only a search that stops before the text's end can show it.
TEST(Prefilter, PairWhoseSecondUnitLiesPastTheRangeIsNotFound) {
  struct TCase {
    std::u16string Text;
    size_t RangeEnd;
    long At;
  } Cases[] = {
      {u"aaaaaaaaaaaaaaa(*", 16, 16},
      {u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa(*", 31, 31},
      {u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa(*", 32, 30},
  };
  const TUnitSet Set(u"'", u"(*");
  for (const TCase& Case : Cases) {
    for (const TVersion& Version : kVersions) {
      SCOPED_TRACE(testing::PrintToString(Case.Text) + " " + Version.Name);
      const TFound Found =
          Version.Search(Case.Text.data(), Case.Text.data() + Case.RangeEnd, Set, u'\0');
      EXPECT_EQ(Found.At - Case.Text.data(), Case.At);
    }
  }
}

// A line end at the same place in each of more than 255 blocks of sixteen units still counts
// once per line, as does a mixture of line ends at every place.
TEST(Prefilter, CountsManyLineEndsInOneStretch) {
  std::u16string Text;
  for (int I = 0; I < 1000; ++I)
    Text += u"sixteen units..\n";
  for (int I = 0; I < 3000; ++I)
    Text += I % 3 == 0 ? u"ab\r\ncdefghijkl\n" : u"\r\r\nxyzxyzxyzxyz";
  Text += u"'";
  const TUnitSet Set(u"'");
  for (const TVersion& Version : kVersions) {
    SCOPED_TRACE(Version.Name);
    ExpectFound(Version.Search(Text.data(), Text.data() + Text.size(), Set, u'\0'),
                Reference(Text, {u"'"}, u'\0'), Text);
  }
}

}  // namespace
