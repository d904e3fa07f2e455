// Tests of the one reading of Pascal's characters: identifiers, digits and ASCII letter case.

#include "PascalChars.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

TEST(PascalChars, IdentifierCharactersAreAsciiLettersDigitsAndUnderscores) {
  struct TCase {
    char16_t Ch;
    bool Digit;
    bool Start;
    bool Inside;
  };
  // The ends of each range and their neighbours, and units beyond ASCII whose low byte is one.
  const TCase Cases[] = {
      {u'0', true, false, true},     {u'9', true, false, true},     {u'/', false, false, false},
      {u':', false, false, false},   {u'a', false, true, true},     {u'z', false, true, true},
      {u'A', false, true, true},     {u'Z', false, true, true},     {u'_', false, true, true},
      {u'@', false, false, false},   {u'[', false, false, false},   {u'`', false, false, false},
      {u'{', false, false, false},   {u'^', false, false, false},   {0x0141, false, false, false},
      {0x0130, false, false, false}, {0x0660, false, false, false}, {0xFF3F, false, false, false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(static_cast<int>(Case.Ch));
    EXPECT_EQ(IsDecimalDigit(Case.Ch), Case.Digit);
    EXPECT_EQ(IsIdentifierStart(Case.Ch), Case.Start);
    EXPECT_EQ(IsIdentifierChar(Case.Ch), Case.Inside);
  }
  // A byte of 0x80 and up, negative as a char, is none.
  for (const char Byte : {'\xC1', '\xDA', '\xE1', '\xB0', '\xDF'})
    EXPECT_FALSE(IsIdentifierChar(Byte)) << static_cast<int>(Byte);
}

TEST(PascalChars, WordsCompareInAnyCaseOfTheirAsciiLettersAlone) {
  struct TCase {
    std::u16string_view Text;
    std::string_view Word;
    bool Equal;
  };
  const TCase Cases[] = {
      {u"const", "const", true},
      {u"CONST", "const", true},
      {u"cOnsT", "const", true},
      {u"cons", "const", false},
      {u"consts", "const", false},
      {u"", "", true},
      {u"ISO-8859-", "iso-8859-", true},
      // Setting bit 5 would make a CR a hyphen and an at sign a backquote: neither is a letter.
      {u"ISO\r8859\r", "iso-8859-", false},
      {u"@", "`", false},
      {u"[", "{", false},
      // Units beyond ASCII are none of its letters, whatever their low byte, and have no case.
      {u"\u0143onst", "const", false},
      {u"\u0130", "i", false},
      {u"\u212A", "k", false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(Case.Text)));
    const std::u16string Word(Case.Word.begin(), Case.Word.end());
    EXPECT_EQ(EqualsInAnyCase(Case.Text, Case.Word), Case.Equal);
    EXPECT_EQ(EqualsInAnyCase(Case.Text, Word), Case.Equal);
    // An ASCII text read as bytes compares as its units do.
    if (!std::ranges::all_of(Case.Text, [](char16_t ACh) { return ACh < 0x80; })) continue;
    const std::string Bytes(Case.Text.begin(), Case.Text.end());
    EXPECT_EQ(EqualsInAnyCase(Bytes, Case.Word), Case.Equal);
  }
  EXPECT_FALSE(EqualsInAnyCase(std::string_view("\xC3"), "\xE3")) << "no case beyond ASCII";
}

TEST(PascalChars, LoweringAndRaisingChangeAsciiLettersAlone) {
  const std::u16string Mixed = u"MiXeD_09@[`{\u00C4\u0130\u0141";
  const std::u16string Lower = u"mixed_09@[`{\u00C4\u0130\u0141";
  EXPECT_EQ(Lowered(Mixed), Lower);
  std::u16string Room;
  Room.reserve(64);
  const char16_t* const Storage = Room.data();
  LowerInto(Mixed, Room);
  EXPECT_EQ(Room, Lower);
  EXPECT_EQ(Room.data(), Storage) << "the room given is reused";
  LowerInto(u"AB", Room);
  EXPECT_EQ(Room, u"ab") << "nothing of the longer text before is left";
  for (const auto& [Ch, Upper] : {std::pair{u'a', u'A'},
                                  {u'z', u'Z'},
                                  {u'M', u'M'},
                                  {u'`', u'`'},
                                  {u'{', u'{'},
                                  {u'5', u'5'},
                                  {char16_t{0x00E4}, char16_t{0x00E4}}})
    EXPECT_EQ(UpperAscii(Ch), Upper) << static_cast<int>(Ch);
}
