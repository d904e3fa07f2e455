// JsonLinesWriter: the JSON form of a record.

#include "JsonLinesWriter.h"

#include <charconv>
#include <cstring>

#include "TextSlices.h"
#include "Utf8.h"

namespace {

// True for a unit that a JSON string must escape: a quote, a backslash, a control character;
// and the two separators that some readers take for line ends, so that a record stays one line
// for every reader.
constexpr bool NeedsEscape(char16_t AUnit) {
  return AUnit < 0x20 || AUnit == u'"' || AUnit == u'\\' || AUnit == 0x2028 || AUnit == 0x2029;
}

void AppendEscape(char16_t AUnit, std::string& AOut) {
  switch (AUnit) {
    case u'"':
      AOut += "\\\"";
      return;
    case u'\\':
      AOut += "\\\\";
      return;
    case u'\n':
      AOut += "\\n";
      return;
    case u'\r':
      AOut += "\\r";
      return;
    case u'\t':
      AOut += "\\t";
      return;
    default: {
      static constexpr char kHex[] = "0123456789abcdef";
      AOut += "\\u";
      for (int Shift = 12; Shift >= 0; Shift -= 4)
        AOut.push_back(kHex[(AUnit >> Shift) & 0xF]);
    }
  }
}

}  // namespace

void AppendJsonString(std::u16string_view AText, std::string& AOut) {
  AOut.reserve(AOut.size() + AText.size() + 2);
  AOut.push_back('"');
  AppendJsonChars(AText, AOut);
  AOut.push_back('"');
}

void AppendJsonChars(std::u16string_view AText, std::string& AOut) {
  // ASCII goes across unit by unit; a run of anything else through the UTF-8 encoder.
  size_t I = 0;
  while (I < AText.size()) {
    const char16_t Unit = AText[I];
    if (Unit < 0x80) {
      if (NeedsEscape(Unit))
        AppendEscape(Unit, AOut);
      else
        AOut.push_back(static_cast<char>(Unit));
      ++I;
      continue;
    }
    size_t End = I + 1;
    while (End < AText.size() && AText[End] >= 0x80 && !NeedsEscape(AText[End]))
      ++End;
    if (NeedsEscape(Unit)) {
      AppendEscape(Unit, AOut);
    } else {
      AppendEncodedUtf8(AText.substr(I, End - I), false, AOut);
    }
    I = NeedsEscape(Unit) ? I + 1 : End;
  }
}

// Bytes from 0x80 up are copied unchecked, apart from the two separators, so AText must already be
// valid UTF-8 for the record to be so.
void AppendJsonString(std::string_view AText, std::string& AOut) {
  AOut.push_back('"');
  for (size_t I = 0; I < AText.size(); ++I) {
    const auto Byte = static_cast<unsigned char>(AText[I]);
    // The separators U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
    if (Byte == 0xE2 && I + 2 < AText.size() && AText[I + 1] == '\x80' &&
        (AText[I + 2] == '\xA8' || AText[I + 2] == '\xA9')) {
      AppendEscape(AText[I + 2] == '\xA8' ? 0x2028 : 0x2029, AOut);
      // With the loop's own step, this passes all three bytes of the separator.
      I += 2;
    } else if (Byte < 0x80 && NeedsEscape(Byte)) {
      AppendEscape(Byte, AOut);
    } else {
      AOut.push_back(AText[I]);
    }
  }
  AOut.push_back('"');
}

void AppendBase64(std::string_view ABytes, std::string& AOut) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t I = 0;
  for (; I + 3 <= ABytes.size(); I += 3) {
    const uint32_t Group = static_cast<unsigned char>(ABytes[I]) << 16 |
                           static_cast<unsigned char>(ABytes[I + 1]) << 8 |
                           static_cast<unsigned char>(ABytes[I + 2]);
    for (int Shift = 18; Shift >= 0; Shift -= 6)
      AOut.push_back(kDigits[(Group >> Shift) & 0x3F]);
  }
  const size_t Left = ABytes.size() - I;
  if (Left == 0) return;
  // The missing bytes count as zero bits, and `=` stands for each digit they leave out: the single
  // byte 0x4D gives the digits 19 and 16, hence `TQ==`.
  uint32_t Group = static_cast<unsigned char>(ABytes[I]) << 16;
  if (Left == 2) Group |= static_cast<unsigned char>(ABytes[I + 1]) << 8;
  AOut.push_back(kDigits[(Group >> 18) & 0x3F]);
  AOut.push_back(kDigits[(Group >> 12) & 0x3F]);
  AOut.push_back(Left == 2 ? kDigits[(Group >> 6) & 0x3F] : '=');
  AOut.push_back('=');
}

// Prepares the text that stays the same through a file, so that Write escapes the path and the
// encoding once per file and not once per record. FHead ends where the line number goes, and
// FEncoding follows the closed flag.
void TJsonLinesWriter::StartFile(const TSourceFile& AFile) {
  FFile = AFile.Serial;
  FGroups.NextFile();
  FHead = "{\"path\":";
  AppendJsonString(std::string_view(AFile.Path), FHead);
  // The quotes are put by hand because no base64 digit needs an escape.
  if (!AFile.PathBytes.empty()) {
    FHead += ",\"path_bytes\":\"";
    AppendBase64(AFile.PathBytes, FHead);
    FHead += '"';
  }
  FHead += ",\"line\":";
  FEncoding = ",\"encoding\":";
  AppendJsonString(std::string_view(AFile.Encoding), FEncoding);
  FEncoding += ",\"text\":";
}

void TJsonLinesWriter::AppendLongText(std::u16string_view AText) {
  if (AText.size() <= kTextSliceUnits) {
    AppendJsonString(AText, FOutput.Bytes());
    return;
  }
  // Slice by slice, each sent out once a block is full.
  FOutput.Bytes().push_back('"');
  ForEachTextSlice(AText, [this](std::u16string_view ASlice) {
    AppendJsonChars(ASlice, FOutput.Bytes());
    FOutput.Commit();
  });
  FOutput.Bytes().push_back('"');
}

void TJsonLinesWriter::Write(const TLiteralRecord& ARecord) {
  if (ARecord.File->Serial != FFile) StartFile(*ARecord.File);
  // The numbers and the names between them are put together on the stack and appended in
  // one go.
  char Fixed[4 * 24 + 64];
  char* P = Fixed;
  const auto Put = [&P](std::string_view AText) {
    std::memcpy(P, AText.data(), AText.size());
    P += AText.size();
  };
  const auto Number = [&P](int64_t AValue) { P = std::to_chars(P, P + 24, AValue).ptr; };
  Number(ARecord.Line);
  Put(",\"column\":");
  Number(ARecord.Column);
  Put(",\"end_line\":");
  Number(ARecord.EndLine);
  Put(",\"end_column\":");
  Number(ARecord.EndColumn);
  Put(ARecord.Closed ? ",\"closed\":true" : ",\"closed\":false");
  std::string& Out = FOutput.Bytes();
  Out += FHead;
  Out.append(Fixed, P);
  Out += FEncoding;
  AppendLongText(ARecord.Text);
  Out += ",\"group\":";
  FGroups.Append(ARecord.Group, FOutput);
  Out += ",\"value\":";
  if (ARecord.First)
    AppendLongText(ARecord.Value);
  else
    Out += "null";
  Out += ",\"resourcestring\":";
  AppendJsonString(ARecord.ResourceKey, Out);
  Out += "}\n";
  FOutput.Commit();
}
