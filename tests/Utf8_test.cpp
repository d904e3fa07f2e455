#include "Utf8.h"

#include <gtest/gtest.h>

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
