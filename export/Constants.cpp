// Constants: the string constants of one Pascal file. The finder is a driver over its units:
// the token pass (ConstantReader), the scanner's tokens as it reads them (ConstantTokens) and
// the reading of the characters around literals (JoinGuess).

#include "Constants.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "ConstantReader.h"
#include "ConstantsByTokens.h"
#include "JoinGuess.h"
#include "PascalChars.h"

using constant_finder::KeywordPlaces;
using constant_finder::kResourceString;
using constant_finder::ResourceStringMayBeAName;
using constant_finder::TConstantReader;

namespace {

/// A character past U+10FFFF is none.
constexpr char32_t kMaxCodePoint = 0x10FFFF;

/// The value of the digit ACh in base ABase, or -1 when it is none.
int DigitValue(char16_t ACh, int ABase) {
  const char16_t Lower = LowerAscii(ACh);
  int Value = -1;
  if (IsDecimalDigit(Lower)) Value = Lower - u'0';
  if (Lower >= u'a' && Lower <= u'f') Value = Lower - u'a' + 10;
  return Value < ABase ? Value : -1;
}

}  // namespace

void AppendCodePoint(char32_t ACode, std::u16string& AText) {
  if (ACode <= 0xFFFF) {
    AText.push_back(static_cast<char16_t>(ACode));
    return;
  }
  const char32_t Rest = ACode - 0x10000;
  AText.push_back(static_cast<char16_t>(0xD800 + (Rest >> 10)));
  AText.push_back(static_cast<char16_t>(0xDC00 + (Rest & 0x3FF)));
}

bool ReadCharCode(std::u16string_view AText, std::size_t AHash, char32_t& ACode,
                  std::size_t& AEnd) {
  std::size_t At = AHash + 1;
  int Base = 10;
  if (At < AText.size() && (AText[At] == u'$' || AText[At] == u'%' || AText[At] == u'&')) {
    Base = AText[At] == u'$' ? 16 : AText[At] == u'%' ? 2 : 8;
    ++At;
  }
  const std::size_t Digits = At;
  ACode = 0;
  for (int Digit = 0; At < AText.size() && (Digit = DigitValue(AText[At], Base)) >= 0; ++At) {
    ACode = ACode * static_cast<char32_t>(Base) + static_cast<char32_t>(Digit);
    if (ACode > kMaxCodePoint) return false;
  }
  AEnd = At;
  return At != Digits;
}

TConstants TConstantFinder::Find(const std::u16string& AText, std::u16string_view ADefaultUnit) {
  FScanner.SetText(AText);
  return FindConstantsIn(FScanner, ADefaultUnit);
}

TConstants FindConstantsIn(TScanner& AScanner, std::u16string_view ADefaultUnit,
                           TListedConstants AList, TLiteralList* ALiterals) {
  // Once the text is read to its end: the literal left open there, then back to the start.
  const auto Done = [&AScanner, ALiterals] {
    if (ALiterals) {
      ALiterals->Open = AScanner.TakeOpenLiteral();
      if (ALiterals->Open.TokenType == ttString) ALiterals->OpenEnd = AScanner.LiteralEnd();
    }
    AScanner.Rewind();
  };
  AScanner.Rewind();
  std::optional<TConstants> Constants;
  if (!AScanner.PascalStyle()) {
    Constants = TConstantReader(AScanner, AScanner.Text(), ADefaultUnit, ALiterals).Read();
    Done();
    return std::move(*Constants);
  }
  // Names' values are looked up only where a name that may have one is met: then the text is
  // read again with every const section in tokens, which gives the values, as it is at once
  // where resourcestring may be a name (the sections count there).
  const std::vector<std::size_t> ResourceStrings = KeywordPlaces(AScanner.Text(), kResourceString);
  if (!ResourceStringMayBeAName(AScanner.Text(), ResourceStrings)) {
    Constants = TConstantReader(AScanner, AScanner.Text(), ADefaultUnit, ALiterals)
                    .ReadAroundJoins(AList, ResourceStrings, false);
    if (!Constants) AScanner.Rewind();
  }
  if (!Constants) {
    std::vector<std::size_t> Sections;
    const std::vector<std::size_t> Consts = KeywordPlaces(AScanner.Text(), u"const");
    std::merge(ResourceStrings.begin(), ResourceStrings.end(), Consts.begin(), Consts.end(),
               std::back_inserter(Sections));
    Constants = TConstantReader(AScanner, AScanner.Text(), ADefaultUnit, ALiterals)
                    .ReadAroundJoins(AList, Sections, true);
  }
  Done();
  return std::move(*Constants);
}

TConstants FindConstantsByTokens(const std::u16string& AText, std::u16string_view ADefaultUnit) {
  TScanner Scanner;
  Scanner.SetText(AText);
  return TConstantReader(Scanner, Scanner.Text(), ADefaultUnit).Read();
}

TConstants FindConstants(const std::u16string& AText, std::u16string_view ADefaultUnit) {
  return TConstantFinder().Find(AText, ADefaultUnit);
}
