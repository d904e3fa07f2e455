// CsvWriter: records as CSV (RFC 4180) in UTF-8: a header row, then one row per record with the
// fields path, line, column, end_line, end_column, closed, encoding, text, group, value (empty
// but on a constant's first piece), resourcestring. A field that holds a
// comma, a quote or a line break is quoted, its quotes doubled; rows end in CR LF.

#pragma once

#include <string>
#include <string_view>

#include "BlockOutput.h"
#include "GroupNumbers.h"
#include "RecordSink.h"

/// Writes each record as one CSV row.
class TCsvWriter final : public TRecordSink {
 public:
  /// A writer to AOutput.
  explicit TCsvWriter(TBlockOutput& AOutput) : FOutput(AOutput) {}

  /// Writes the header row.
  void Begin() override;
  /// Writes ARecord as one row.
  void Write(const TLiteralRecord& ARecord) override;
  /// Nothing comes after the last row.
  void End() override {}

 private:
  /// Appends AText to AOut as one CSV field in UTF-8.
  void AppendText(std::u16string_view AText, std::string& AOut);

  TBlockOutput& FOutput;
  int64_t FFile = 0;      // the serial number of the file of the last record
  std::string FPath;      // the path field and its comma
  std::string FEncoding;  // the encoding field and its comma
  std::string FText;      // a text in UTF-8, reused from field to field
  TGroupNumbers FGroups;  // the groups of the files written, numbered on
};

/// Appends AText (UTF-8) to AOut as one CSV field.
void AppendCsvField(std::string_view AText, std::string& AOut);
