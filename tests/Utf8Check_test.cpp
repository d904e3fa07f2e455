// Tests of the check that bytes are well-formed UTF-8, given whole and cut anywhere.

#include <gtest/gtest.h>

#include <string>

#include "Utf8.h"

TEST(Utf8CheckTest, TellsWellFormedTextWhereverItIsCut) {
  struct TCase {
    std::string Bytes;
    bool Valid;
  };
  const TCase Cases[] = {
      {"", true},
      {"plain ASCII text, longer than eight bytes", true},
      {std::string("nul\0inside", 10), true},
      {"caf\xC3\xA9", true},
      {"\xE2\x82\xAC and \xF0\x9F\x98\x80", true},
      {"\xEF\xBB\xBFwith a BOM", true},
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"caf\xE9", false},           // Latin-1
      {"\xC3", false},              // cut short at the end
      {"\xE2\x82", false},          // cut short at the end
      {"\x80", false},              // a lone continuation byte
      {"\xC0\xAF", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xC3\xA9\xC3", false},
      {"abcdefgh\xC3\xA9xyz\xFF", false},
  };
  for (const TCase& Case : Cases) {
    TUtf8Check Whole;
    Whole.Feed(Case.Bytes);
    EXPECT_EQ(Whole.Valid(), Case.Valid) << testing::PrintToString(Case.Bytes);
    for (size_t Cut = 0; Cut <= Case.Bytes.size(); ++Cut) {
      TUtf8Check Pieces;
      Pieces.Feed(std::string_view(Case.Bytes).substr(0, Cut));
      Pieces.Feed(std::string_view(Case.Bytes).substr(Cut));
      EXPECT_EQ(Pieces.Valid(), Case.Valid) << testing::PrintToString(Case.Bytes) << " cut " << Cut;
    }
  }
}
