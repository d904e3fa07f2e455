// Tests of the writers and the pieces they are made of: JSON strings, base64 and CSV fields.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CsvWriter.h"
#include "JsonLinesWriter.h"
#include "Utf8.h"

// DEL stays as it is, since JSON demands escapes only below U+0020. U+2028 and U+2029 are legal in
// JSON but are escaped, because some readers take them for line ends and would cut a record in
// two.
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
      // Each separator right after another character beyond ASCII.
      {u"\u00e9\u2028\u20ac\u2029", "\"\xC3\xA9\\u2028\xE2\x82\xAC\\u2029\""},
      {std::u16string(1, char16_t(0xD800)) + u"x", "\"\xEF\xBF\xBDx\""},  // a lone surrogate
  };
  for (const TCase& Case : Cases) {
    std::string Out;
    AppendJsonString(std::u16string_view(Case.Text), Out);
    EXPECT_EQ(Out, Case.Expected);
  }
  std::string Path;
  // The overload for bytes takes UTF-8, so it has to recognise U+2028 by its three bytes E2 80 A8
  // while it copies other sequences, such as C3 A9, unchanged.
  AppendJsonString(std::string_view("a\"\n\xE2\x80\xA8\xC3\xA9"), Path);
  EXPECT_EQ(Path, "\"a\\\"\\n\\u2028\xC3\xA9\"");
}

// The lengths cover each remainder by three, and so no, one and two padding signs. The last case
// has a byte above 0x7F, which is negative where char is signed: E9 must give the six-bit values
// 58 and 16, "6Q", and not be sign-extended.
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

// A comma, a quote, a CR or an LF each force quotes, and a quote inside is doubled. An empty field
// stays bare.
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

// Records of two files, each numbering its groups from 1: the writers continue the numbers
// across files, and give a constant's value on its first piece alone.
struct TTwoFiles {
  // The records point at these two members, so a copy of the struct would still refer to the files
  // of the object it was copied from.
  TSourceFile A{"a.pas", "", "utf-8", 1};
  TSourceFile B{"b.pas", "", "utf-8", 2};
  // The flag after the group number marks the first piece of a constant. The "y" record carries
  // the value "xy" like its first piece but has the flag off, so the writers must go by the flag
  // and not by whether a value is there.
  std::vector<TLiteralRecord> Records{
      {&A, 1, 1, 1, 3, true, u"x", 1, true, u"xy", u"a.rsx"},
      {&A, 1, 5, 1, 7, true, u"y", 1, false, u"xy", u"a.rsx"},
      {&A, 2, 1, 2, 3, true, u"z", 2, true, u"z", u""},
      {&B, 1, 1, 1, 5, false, u"o,p", 1, true, u"o,p", u""},
  };

  void WriteTo(TRecordSink& ASink) {
    ASink.Begin();
    for (const TLiteralRecord& Record : Records)
      ASink.Write(Record);
    ASink.End();
  }
};

// Group 1 of b.pas comes out as 3, because a.pas used up 1 and 2. Both pieces of "xy" keep group
// 1, as they share a number within one file.
TEST(WritersTest, GroupsRunOnAcrossFilesAndValuesStandOnFirstPieces) {
  TTwoFiles Files;
  TBlockOutput Json;
  TJsonLinesWriter JsonWriter(Json);
  Files.WriteTo(JsonWriter);
  EXPECT_EQ(Json.Bytes(),
            "{\"path\":\"a.pas\",\"line\":1,\"column\":1,\"end_line\":1,\"end_column\":3,"
            "\"closed\":true,\"encoding\":\"utf-8\",\"text\":\"x\",\"group\":1,\"value\":\"xy\","
            "\"resourcestring\":\"a.rsx\"}\n"
            "{\"path\":\"a.pas\",\"line\":1,\"column\":5,\"end_line\":1,\"end_column\":7,"
            "\"closed\":true,\"encoding\":\"utf-8\",\"text\":\"y\",\"group\":1,\"value\":null,"
            "\"resourcestring\":\"a.rsx\"}\n"
            "{\"path\":\"a.pas\",\"line\":2,\"column\":1,\"end_line\":2,\"end_column\":3,"
            "\"closed\":true,\"encoding\":\"utf-8\",\"text\":\"z\",\"group\":2,\"value\":\"z\","
            "\"resourcestring\":\"\"}\n"
            "{\"path\":\"b.pas\",\"line\":1,\"column\":1,\"end_line\":1,\"end_column\":5,"
            "\"closed\":false,\"encoding\":\"utf-8\",\"text\":\"o,p\",\"group\":3,\"value\":"
            "\"o,p\",\"resourcestring\":\"\"}\n");
  TBlockOutput Csv;
  TCsvWriter CsvWriter(Csv);
  Files.WriteTo(CsvWriter);
  // A later piece's value is an empty field here, where JSON has null. Rows end in CR LF, the
  // header included.
  EXPECT_EQ(Csv.Bytes(),
            "path,line,column,end_line,end_column,closed,encoding,text,group,value,"
            "resourcestring\r\n"
            "a.pas,1,1,1,3,true,utf-8,x,1,xy,a.rsx\r\n"
            "a.pas,1,5,1,7,true,utf-8,y,1,,a.rsx\r\n"
            "a.pas,2,1,2,3,true,utf-8,z,2,z,\r\n"
            "b.pas,1,1,1,5,false,utf-8,\"o,p\",3,\"o,p\",\r\n");
}

// The text has 196708 units, three slices of 65536 and a rest of 100, so each slice boundary can
// be given a sequence that a careless cut would spoil.
TEST(WritersTest, ALongTextWrittenSliceBySliceIsTheWholeTextsField) {
  // Past several slices, with a surrogate pair, a CR LF and a quote across the slices' ends.
  std::u16string Text(3 * 65536 + 100, u'a');
  // The two halves of U+1F600 lie on either side of the first boundary. Encoded apart, each would
  // be a lone surrogate and come out as U+FFFD.
  Text[65535] = 0xD83D;
  Text[65536] = 0xDE00;
  Text[2 * 65536 - 1] = u'\r';
  Text[2 * 65536] = u'\n';
  Text[3 * 65536 - 1] = u'"';
  // With the CR, LF and quote in place the CSV field needs quotes; with each replaced by "b" it
  // must have none. The first of them stands at unit 131071, so the writer has to know about it
  // before it puts out the first slice, as the opening quote comes ahead of the text.
  for (const bool Quoted : {true, false}) {
    std::u16string Field = Text;
    if (!Quoted) Field[2 * 65536 - 1] = Field[2 * 65536] = Field[3 * 65536 - 1] = u'b';
    TSourceFile File{"a.pas", "", "utf-8", 1};
    const TLiteralRecord Record{&File, 1, 1, 1, 9, false, Field, 1, true, Field, u""};
    // The expected field comes from a single call over the whole text, which the sliced output
    // must match byte for byte.
    std::string Whole;
    AppendJsonString(std::u16string_view(Field), Whole);
    TBlockOutput Json(TOutputMode::omHold);
    TJsonLinesWriter(Json).Write(Record);
    // The gap after "group": is where the number goes later, so a held JSON line is not yet valid
    // JSON.
    EXPECT_NE(Json.Bytes().find(",\"text\":" + Whole + ",\"group\":,\"value\":" + Whole +
                                ",\"resourcestring\":\"\"}\n"),
              std::string::npos);
    std::string Utf8;
    AppendEncodedUtf8(Field, false, Utf8);
    std::string CsvField;
    AppendCsvField(Utf8, CsvField);
    // Checks the test's own data: each pass must really take the quoting path it is meant for.
    EXPECT_EQ(CsvField.front() == '"', Quoted);
    TBlockOutput Csv(TOutputMode::omHold);
    TCsvWriter(Csv).Write(Record);
    // A held output leaves the group's number out, for the writer to fill in.
    EXPECT_NE(Csv.Bytes().find(",utf-8," + CsvField + ",," + CsvField + ",\r\n"),
              std::string::npos);
  }
}
