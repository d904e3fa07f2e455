// Tests of decoding single-byte codesets, which go through a table of their units, against
// what their bytes stand for, whole and a byte at a time.

#include <gtest/gtest.h>

#include <string>

#include "Platform.h"

namespace {

std::u16string Decoded(const std::string& ACodeset, const std::string& ABytes, size_t APiece) {
  std::string CodePage;
  EXPECT_TRUE(platform::DecoderCodePage(ACodeset, CodePage)) << ACodeset;
  platform::TTextDecoder Decoder(CodePage);
  Decoder.Restart();
  std::u16string Text;
  std::string Left;
  for (size_t At = 0; At < ABytes.size(); At += APiece) {
    Left += ABytes.substr(At, APiece);
    const bool Last = At + APiece >= ABytes.size();
    Left.erase(0, Decoder.Decode(Left, Last, Text));
  }
  return Text;
}

}  // namespace

TEST(SingleByteTest, CodesetsDecodeToTheirCharactersInAnyPieces) {
  struct TCase {
    std::string Codeset;
    std::string Bytes;
    std::u16string Expected;
  };
  const TCase Cases[] = {
      {"cp1252", std::string("a\x80\xE9\x9F\0z", 6), std::u16string(u"a\u20AC\u00E9\u0178\0z", 6)},
      {"iso-8859-1", "\xA0\xE9\xFF", u"\u00A0\u00E9\u00FF"},
      {"iso-8859-15", "\xA4\xBD", u"\u20AC\u0153"},
      {"koi8-r", "\xC1\xFE", u"\u0430\u0427"},
      {"cp437", "\x80\xB0", u"\u00C7\u2591"},
  };
  for (const TCase& Case : Cases) {
    EXPECT_EQ(Decoded(Case.Codeset, Case.Bytes, Case.Bytes.size()), Case.Expected) << Case.Codeset;
    EXPECT_EQ(Decoded(Case.Codeset, Case.Bytes, 1), Case.Expected) << Case.Codeset;
  }
}
