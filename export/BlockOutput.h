// BlockOutput: the export's standard output, written in large blocks.
//
// Records are appended as bytes; a block goes out whenever it fills, and the rest at the end. A
// failed write raises EOutputClosed when the reader has closed its end of the pipe (the run
// then ends quietly, as a reader such as head asks), and EInOutError otherwise.

#pragma once

#include <string>
#include <string_view>

#include "Errors.h"

/// The reader of standard output has closed its end.
class EOutputClosed : public Exception {
 public:
  explicit EOutputClosed(TRaiseSite AWhere = TRaiseSite::current())
      : Exception("EOutputClosed", u"the reader closed the output", AWhere) {}
};

/// The bytes of standard output, held until a block is full.
class TBlockOutput {
 public:
  /// The size of a block.
  static constexpr size_t kBlockSize = 256 * 1024;

  /// An empty output with room for a block.
  TBlockOutput() { FBytes.reserve(kBlockSize + 4096); }

  /// The room records are appended to; Commit sends what is complete.
  std::string& Bytes() { return FBytes; }
  /// Writes a block out when one is full.
  void Commit() {
    if (FBytes.size() >= kBlockSize) Flush();
  }
  /// Writes out everything held.
  void Flush();

 private:
  std::string FBytes;
};
