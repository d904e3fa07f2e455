// BlockOutput: the export's standard output, written in large blocks.
//
// Records are appended as bytes; a block goes out whenever it fills, and the rest at the end. A
// worker of the parallel stage formats into an output that only holds its bytes, which the
// writer then appends to the real one in the files' order. A failed write raises
// EOutputClosed when the reader has closed its end of the pipe (the run then ends quietly, as a
// reader such as head asks), and EInOutError otherwise.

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

/// What an output does with its bytes.
enum class TOutputMode {
  omWrite,  ///< sends them to standard output block by block
  omHold,   ///< only holds them, for someone else to take
};

/// The bytes of standard output, held until a block is full.
class TBlockOutput {
 public:
  /// The size of a block.
  static constexpr size_t kBlockSize = 256 * 1024;

  /// An empty output with room for a block, which writes to standard output or, with
  /// omHold, only holds what it is given.
  explicit TBlockOutput(TOutputMode AMode = TOutputMode::omWrite) : FMode(AMode) {
    FBytes.reserve(kBlockSize + 4096);
  }

  /// The room records are appended to; Commit sends what is complete.
  std::string& Bytes() { return FBytes; }
  /// Writes a block out when one is full (never when the output only holds its bytes).
  void Commit() {
    if (FMode == TOutputMode::omWrite && FBytes.size() >= kBlockSize) Flush();
  }
  /// Appends ABytes and writes out what fills a block; bytes of a block or more go out
  /// without a copy.
  void Append(std::string_view ABytes);
  /// Writes out everything held.
  void Flush();

 private:
  TOutputMode FMode;
  std::string FBytes;
};
