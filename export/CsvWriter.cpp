// CsvWriter: the CSV form of a record.

#include "CsvWriter.h"

#include <charconv>

#include "TextSlices.h"
#include "Utf8.h"

namespace {

void AppendNumber(int64_t AValue, std::string& AOut) {
  // The longest int64_t, -9223372036854775808, takes 20 characters, so 24 hold any value and the
  // result needs no error check.
  char Digits[24];
  const auto Result = std::to_chars(Digits, Digits + sizeof Digits, AValue);
  AOut.append(Digits, Result.ptr);
  AOut.push_back(',');
}

// Appends AText as the inside of a quoted field: each quote doubled.
void AppendQuotedPart(std::string_view AText, std::string& AOut) {
  for (const char Ch : AText) {
    if (Ch == '"') AOut.push_back('"');
    AOut.push_back(Ch);
  }
}

}  // namespace

void AppendCsvField(std::string_view AText, std::string& AOut) {
  // An empty text has nothing to quote and adds nothing, while a"b becomes "a""b" with its outer
  // quotes.
  if (AText.find_first_of(",\"\r\n") == std::string_view::npos) {
    AOut.append(AText);
    return;
  }
  AOut.push_back('"');
  AppendQuotedPart(AText, AOut);
  AOut.push_back('"');
}

void TCsvWriter::AppendText(std::u16string_view AText, std::string& AOut) {
  if (AText.size() <= kTextSliceUnits) {
    FText.clear();
    AppendEncodedUtf8(AText, false, FText);
    AppendCsvField(FText, AOut);
    return;
  }
  // A long text slice by slice, each sent out once a block is full: quoted when any of it
  // needs quotes, as the whole field would be.
  const bool Quoted = AText.find_first_of(u",\"\r\n") != std::u16string_view::npos;
  // From here the text goes to FOutput.Bytes() and not to AOut, so a caller must pass that same
  // buffer, as Write does, or a long field would land apart from its row.
  if (Quoted) FOutput.Bytes().push_back('"');
  ForEachTextSlice(AText, [this, Quoted](std::u16string_view ASlice) {
    FText.clear();
    AppendEncodedUtf8(ASlice, false, FText);
    if (Quoted)
      AppendQuotedPart(FText, FOutput.Bytes());
    else
      FOutput.Bytes() += FText;
    FOutput.Commit();
  });
  if (Quoted) FOutput.Bytes().push_back('"');
}

void TCsvWriter::Begin() {
  FOutput.Bytes() +=
      "path,line,column,end_line,end_column,closed,encoding,text,group,value,resourcestring\r\n";
}

void TCsvWriter::Write(const TLiteralRecord& ARecord) {
  // The path and encoding fields are built once per file and reused for its following records.
  // FFile starts at 0, so the first file is noticed only if its serial number is not 0.
  if (ARecord.File->Serial != FFile) {
    FFile = ARecord.File->Serial;
    FGroups.NextFile();
    FPath.clear();
    AppendCsvField(ARecord.File->Path, FPath);
    FPath.push_back(',');
    FEncoding.clear();
    AppendCsvField(ARecord.File->Encoding, FEncoding);
    FEncoding.push_back(',');
  }
  std::string& Out = FOutput.Bytes();
  Out += FPath;
  AppendNumber(ARecord.Line, Out);
  AppendNumber(ARecord.Column, Out);
  AppendNumber(ARecord.EndLine, Out);
  AppendNumber(ARecord.EndColumn, Out);
  Out += ARecord.Closed ? "true," : "false,";
  Out += FEncoding;
  AppendText(ARecord.Text, Out);
  Out.push_back(',');
  FGroups.Append(ARecord.Group, FOutput);
  Out.push_back(',');
  // Only the value depends on First; the comma after it is written regardless, so that each row
  // keeps the header's eleven fields.
  if (ARecord.First) AppendText(ARecord.Value, Out);
  Out.push_back(',');
  AppendText(ARecord.ResourceKey, Out);
  Out += "\r\n";
  FOutput.Commit();
}
