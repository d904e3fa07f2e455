// Tests of UTF-8 decoding, encoding and cutting into pieces.

#include "Utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

TEST(Utf8, DecodesWellFormedSequencesOfEveryLength) {
  EXPECT_EQ(DecodeUtf8("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", TInvalidBytes::Replace),
            u"a\u00E9\u20AC\U0001F600z");
  EXPECT_EQ(DecodeUtf8(std::string("\0x", 2), TInvalidBytes::Replace), std::u16string(u"\0x", 2));
}

TEST(Utf8, ReplacesEachMaximalIllFormedSubsequenceOnce) {
  struct Case {
    const char* Bytes;
    const char16_t* Text;
  } Cases[] = {
      {"\x80", u"\uFFFD"},                                // lone continuation byte
      {"\x80\xBF", u"\uFFFD\uFFFD"},                      // each stray continuation byte
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong two-byte form
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},            // overlong three-byte form
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xE2\x82", u"\uFFFD"},                            // truncated at the end
      {"\xE2\x82x", u"\uFFFDx"},                          // truncated before ASCII
      {"\xF0\x9F\x98", u"\uFFFD"},
      {"\xF5\xFF", u"\uFFFD\uFFFD"},
      {"a\xE2\xC3\xA9", u"a\uFFFD\u00E9"},  // the byte that breaks a sequence starts anew
  };
  for (const Case& C : Cases)
    EXPECT_EQ(DecodeUtf8(C.Bytes, TInvalidBytes::Replace), C.Text) << C.Bytes;
}

TEST(Utf8, EscapedNamesRoundTripByteForByte) {
  const std::string Names[] = {"plain",        "caf\xC3\xA9",  "bad\xFF\xFE",           "\xE2\x82",
                               "\xED\xA0\x80", "\xC0\xAF.pas", std::string("\x80\0", 2)};
  for (const std::string& Name : Names) {
    std::u16string Text = DecodeUtf8(Name, TInvalidBytes::Escape);
    EXPECT_EQ(EncodeUtf8(Text, true), Name);
  }
  EXPECT_EQ(DecodeUtf8("a\xFF", TInvalidBytes::Escape), u"a\xDCFF");
}

TEST(Utf8, EncodesLoneSurrogatesAsReplacementUnlessUnescaping) {
  EXPECT_EQ(EncodeUtf8(u"\U0001F600", false), "\xF0\x9F\x98\x80");
  EXPECT_EQ(EncodeUtf8(std::u16string(1, char16_t{0xD800}), false), "\xEF\xBF\xBD");
  EXPECT_EQ(EncodeUtf8(std::u16string(1, char16_t{0xDCFF}), false), "\xEF\xBF\xBD");
  EXPECT_EQ(EncodeUtf8(std::u16string(1, char16_t{0xDCFF}), true), "\xFF");
  EXPECT_EQ(EncodeUtf8(std::u16string(1, char16_t{0xDC41}), true), "\xEF\xBF\xBD");
}

// Long ASCII runs take the bulk path; what follows them, and text already in the target,
// must come out as if every piece were converted on its own.
TEST(Utf8, LongAsciiRunsAroundOtherBytesConvertLikeTheirPieces) {
  const std::string Run(37, 'x');  // longer than the blocks the bulk path handles at once
  const std::u16string Wide(37, u'x');
  const std::string Bytes =
      Run + "\xC3\xA9" + Run + Run + "\xFF" + "a" + "\xF0\x9F\x98\x80" + Run + "\xE2\x82" + Run;
  const std::u16string Text =
      Wide + u"\u00E9" + Wide + Wide + u"\uFFFD" + u"a" + u"\U0001F600" + Wide + u"\uFFFD" + Wide;
  std::u16string Appended = u"kept";
  AppendDecodedUtf8(Bytes, TInvalidBytes::Replace, Appended);
  EXPECT_EQ(Appended, u"kept" + Text);

  std::string Encoded = "kept";
  AppendEncodedUtf8(Text, false, Encoded);
  EXPECT_EQ(Encoded, "kept" + Run + "\xC3\xA9" + Run + Run + "\xEF\xBF\xBD" + "a" +
                         "\xF0\x9F\x98\x80" + Run + "\xEF\xBF\xBD" + Run);
}

// ASCII is widened in blocks (sixteen bytes with SSE2, eight elsewhere) and what stops a block
// decoded with care. Another sequence at every place of two blocks and after them, in texts
// from shorter than a block up, and appended to text already there: the result is the run
// before it, the sequence decoded on its own and the run after it, whatever the sequence is.
TEST(Utf8, AsciiAroundAnotherSequenceAnywhereDecodesAsItsParts) {
  const std::string Others[] = {
      "\xC3\xA9",          // two bytes, one unit
      "\xF0\x9F\x98\x80",  // four bytes, two units
      "\xFF",              // a byte that begins nothing
      "\x80",              // a continuation byte alone
      "\xE2\x82",          // a sequence cut short by what follows it
      "\xED\xA0\x80",      // an encoded surrogate: three bad bytes
  };
  for (const std::string& Other : Others) {
    for (TInvalidBytes Mode : {TInvalidBytes::Replace, TInvalidBytes::Escape}) {
      const std::u16string Decoded = DecodeUtf8(Other, Mode);
      for (size_t Length = 0; Length <= 48; ++Length) {
        for (size_t At = 0; At <= Length; ++At) {
          // Distinct ASCII values, so that a unit taken from the wrong place shows.
          std::string Bytes;
          std::u16string Expected = u"kept";
          for (size_t I = 0; I <= Length; ++I) {
            if (I == At) {
              Bytes += Other;
              Expected += Decoded;
            }
            if (I == Length) break;
            const char Ch = static_cast<char>(0x20 + (I * 7) % 0x5F);
            Bytes += Ch;
            Expected += static_cast<char16_t>(Ch);
          }
          std::u16string Text = u"kept";
          AppendDecodedUtf8(Bytes, Mode, Text);
          EXPECT_EQ(Text, Expected)
              << "sequence of " << Other.size() << " bytes at " << At << " of " << Length
              << " ASCII bytes, mode " << static_cast<int>(Mode);
        }
      }
    }
  }
}

// The first and last character of each sequence length, on their own and after ASCII (which
// the conversions take in runs), both ways.
TEST(Utf8Edges, FirstAndLastCharacterOfEachLengthConvertBothWays) {
  struct Case {
    std::u16string Text;
    std::string Bytes;
  } Cases[] = {
      {u"\u007F", "\x7F"},
      {u"\u0080", "\xC2\x80"},
      {u"\u07FF", "\xDF\xBF"},
      {u"\u0800", "\xE0\xA0\x80"},
      {u"\uD7FF", "\xED\x9F\xBF"},
      {u"\uE000", "\xEE\x80\x80"},
      {u"\uFFFF", "\xEF\xBF\xBF"},
      {u"\U00010000", "\xF0\x90\x80\x80"},
      {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::PrintToString(C.Bytes));
    EXPECT_EQ(EncodeUtf8(C.Text, false), C.Bytes);
    EXPECT_EQ(EncodeUtf8(u"a" + C.Text, false), "a" + C.Bytes);
    EXPECT_EQ(DecodeUtf8(C.Bytes, TInvalidBytes::Replace), C.Text);
    EXPECT_EQ(DecodeUtf8("a" + C.Bytes, TInvalidBytes::Replace), u"a" + C.Text);
  }
}

TEST(Utf8, CarryLengthHoldsBackExactlyACharacterThatMayContinue) {
  struct Case {
    const char* Bytes;
    size_t Carry;
  } Cases[] = {
      {"", 0},
      {"a", 0},
      {"\xC3", 1},
      {"\xC3\xA9", 0},
      {"a\xE2", 1},
      {"a\xE2\x82", 2},
      {"\xE2\x82\xAC", 0},
      {"\xF0", 1},
      {"\xF0\x9F", 2},
      {"\xF0\x9F\x98", 3},
      {"\xF0\x9F\x98\x80", 0},
      {"\xE2\x82\xACx", 0},
      {"\xE2x", 0},             // already cut short by the ASCII byte
      {"\xC3\xA9\x80", 0},      // a stray continuation byte ends nothing
      {"\x80\x80\x80\x80", 0},  // no lead within reach
      {"\xF0\x9F\x98\x80\x80", 0},
      {"\xFF", 1},  // no lead for us, but held back as one would be
  };
  for (const Case& C : Cases)
    EXPECT_EQ(Utf8CarryLength(C.Bytes), C.Carry) << C.Bytes;
}

TEST(Utf8, EndsInOpenCharacterWhenALeadWithinThreeBytesNeedsMoreThanFollowIt) {
  struct Case {
    const char* Bytes;
    bool Open;
  } Cases[] = {
      {"", false},
      {"a", false},
      {"\xC3", true},
      {"\xC3\xA9", false},
      {"\xE2\x82", true},
      {"\xE2\x82\xAC", false},
      {"\xE2\x82x", false},  // three bytes from the lead on: its length, bad or not
      {"\xF0\x9F\x98", true},
      {"\xF0\x9Fx", true},  // still short of four, though the ASCII byte already ends it
      {"\xF0\x9F\x98\x80", false},
      {"\xF0xyz", false},  // the lead is out of reach
      {"\xF8\x80", true},  // no well-formed character begins so, but its form says four bytes
      {"\x80\x80\x80", false},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(Utf8EndsInOpenCharacter(C.Bytes), C.Open) << testing::PrintToString(C.Bytes);
}

TEST(Utf8, CutLeavesThreeToSixBytesAndEndsNoCharacterItCouldStillContinue) {
  struct Case {
    const char* Bytes;
    size_t Cut;
  } Cases[] = {
      {"", 0},
      {"abc", 0},
      {"abcd", 1},
      {"abcdefg", 4},
      {"abcd\xE2\x82\xAC", 4},     // the whole character goes to the next piece
      {"abc\xE2\x82\xAC!", 3},     // not inside it
      {"a\xF0\x9F\x98\x80xy", 1},  // the farthest back a cut goes: six bytes left
      {"abc\x80\x80\x80\x80", 4},  // stray continuation bytes: nothing is open
      {"abc\xF8\x80\x80\x80", 3},  // a lead by form, though of nothing well-formed
      {"\xF0\x9F\x98\x80", 0},     // no place for a cut
  };
  for (const Case& C : Cases)
    EXPECT_EQ(Utf8Cut(C.Bytes), C.Cut) << testing::PrintToString(C.Bytes);
}

// Every text of up to seven bytes drawn from ASCII, a continuation byte and leads of every
// length (one that begins nothing well-formed among them): the cut keeps its bounds, and the two
// sides of it decode as the whole text does.
TEST(Utf8, TextCutForAConverterDecodesAsTheWhole) {
  const char Alphabet[] = {'a', '\x80', '\xBF', '\xC3', '\xE2', '\xF0', '\xF8'};
  constexpr size_t kLetters = sizeof Alphabet;
  for (size_t Length = 0; Length <= 7; ++Length) {
    std::vector<size_t> Digits(Length, 0);  // the text's letters, counted up like a number
    std::string Text(Length, Alphabet[0]);
    for (bool More = true; More;) {
      const size_t Cut = Utf8Cut(Text);
      const std::string_view Head = std::string_view(Text).substr(0, Cut);
      ASSERT_LE(Cut, Text.size());
      EXPECT_GE(Text.size() - Cut, std::min<size_t>(Text.size(), 3))
          << testing::PrintToString(Text);
      EXPECT_LE(Text.size() - Cut, 6u) << testing::PrintToString(Text);
      EXPECT_TRUE(Cut == 0 || !IsUtf8Continuation(static_cast<unsigned char>(Text[Cut])) ||
                  !Utf8EndsInOpenCharacter(Head))
          << testing::PrintToString(Text);
      EXPECT_EQ(DecodeUtf8(Head, TInvalidBytes::Replace) +
                    DecodeUtf8(std::string_view(Text).substr(Cut), TInvalidBytes::Replace),
                DecodeUtf8(Text, TInvalidBytes::Replace))
          << testing::PrintToString(Text);
      More = false;
      for (size_t I = 0; I < Length && !More; ++I) {
        Digits[I] = (Digits[I] + 1) % kLetters;
        Text[I] = Alphabet[Digits[I]];
        More = Digits[I] != 0;
      }
    }
  }
}
