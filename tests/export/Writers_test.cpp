// Tests of the pieces the writers are made of: JSON strings, base64 and CSV fields.

#include <gtest/gtest.h>

#include <string>

#include "CsvWriter.h"
#include "JsonLinesWriter.h"

TEST(WritersTest, JsonStringsEscapeWhatJsonAndLineReadersNeed) {
  struct TCase {
    std::u16string Text;
    std::string Expected;
  };
  const TCase Cases[] = {
      {u"plain", "\"plain\""},
      {u"a\"b\\c", "\"a\\\"b\\\\c\""},
      {u"\r\n\t", "\"\\r\\n\\t\""},
      {std::u16string(u"\0\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {u"caf\u00e9 \u20ac \U0001F600", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {u"\u2028x\u2029", "\"\\u2028x\\u2029\""},
      {std::u16string(1, char16_t(0xD800)) + u"x", "\"\xEF\xBF\xBDx\""},  // a lone surrogate
  };
  for (const TCase& Case : Cases) {
    std::string Out;
    AppendJsonString(std::u16string_view(Case.Text), Out);
    EXPECT_EQ(Out, Case.Expected);
  }
  std::string Path;
  AppendJsonString(std::string_view("a\"\n\xE2\x80\xA8\xC3\xA9"), Path);
  EXPECT_EQ(Path, "\"a\\\"\\n\\u2028\xC3\xA9\"");
}

TEST(WritersTest, Base64AsRfc4648) {
  const std::pair<std::string, std::string> Cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"caf\xE9", "Y2Fm6Q=="},
  };
  for (const auto& [Bytes, Expected] : Cases) {
    std::string Out;
    AppendBase64(Bytes, Out);
    EXPECT_EQ(Out, Expected);
  }
}

TEST(WritersTest, CsvFieldsAreQuotedOnlyWhenTheyMustBe) {
  const std::pair<std::string, std::string> Cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r", "\"cr\r\""},
      {"it's", "it's"},
  };
  for (const auto& [Text, Expected] : Cases) {
    std::string Out;
    AppendCsvField(Text, Out);
    EXPECT_EQ(Out, Expected);
  }
}
