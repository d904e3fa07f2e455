// JsonLinesWriter: records as JSON Lines, one object per line in UTF-8, with the fields in the
// order path, path_bytes (only when the name does not decode), line, column, end_line,
// end_column, closed, encoding, text, group, value (null but on a constant's first piece),
// resourcestring.

#pragma once

#include <string>
#include <string_view>

#include "BlockOutput.h"
#include "GroupNumbers.h"
#include "RecordSink.h"

/// Writes each record as one line of JSON.
class TJsonLinesWriter final : public TRecordSink {
 public:
  /// A writer to AOutput.
  explicit TJsonLinesWriter(TBlockOutput& AOutput) : FOutput(AOutput) {}

  /// Nothing comes before the first record.
  void Begin() override {}
  /// Writes ARecord as one line.
  void Write(const TLiteralRecord& ARecord) override;
  /// Nothing comes after the last record.
  void End() override {}

 private:
  /// Makes the parts every record of AFile shares.
  void StartFile(const TSourceFile& AFile);
  /// Appends AText as a JSON string; a long one slice by slice, each committed, so that the
  /// output sends it out as it goes rather than holding it whole.
  void AppendLongText(std::u16string_view AText);

  TBlockOutput& FOutput;
  int64_t FFile = 0;      // the serial number of the file of the last record
  std::string FHead;      // from the opening brace to the comma before "line"
  std::string FEncoding;  // "closed"'s comma up to the comma before "text"
  TGroupNumbers FGroups;  // the groups of the files written, numbered on
};

/// Appends AText (UTF-8) to AOut as a JSON string, quotes included.
void AppendJsonString(std::string_view AText, std::string& AOut);

/// Appends AText to AOut as a JSON string in UTF-8, quotes included; lone surrogates become
/// U+FFFD.
void AppendJsonString(std::u16string_view AText, std::string& AOut);

/// AppendJsonString without the quotes: the characters of a string, or of a part of one that
/// ends at no more than the first unit of a surrogate pair.
void AppendJsonChars(std::u16string_view AText, std::string& AOut);

/// Appends ABytes to AOut in base64 (RFC 4648, with padding).
void AppendBase64(std::string_view ABytes, std::string& AOut);
