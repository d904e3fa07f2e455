// RecordSink: where records go. Each output format is a sink of its own unit, and the walk
// knows only this interface, so a format is added without touching the others.

#pragma once

#include "Constants.h"
#include "Record.h"

/// A writer of records in one format.
class TRecordSink {
 public:
  /// Frees the writer; what it holds has been written by End.
  virtual ~TRecordSink() = default;
  /// Called once before the first record (a header row, say).
  virtual void Begin() = 0;
  /// True when the sink takes the string constants of each file (Constants); false spares
  /// making them where the records tell them.
  virtual bool TakesConstants() const { return false; }
  /// Takes the string constants of AFile once its records are written; the sink may keep them,
  /// leaving AConstants empty. A writer of records has no use for them.
  virtual void Constants(const TSourceFile& AFile, TConstants& AConstants) {
    (void)AFile;
    (void)AConstants;
  }
  /// Writes one record.
  virtual void Write(const TLiteralRecord& ARecord) = 0;
  /// Called once after the last record of a run that was not cut short.
  virtual void End() = 0;
};
