// BlockOutput: the export's standard output, written in large blocks.
//
// Records are appended as bytes; a block goes out whenever it fills, and the rest at the end. A
// worker of the parallel stage formats into an output that only holds its bytes, which the
// writer then appends to the real one in the files' order. A failed write raises
// EOutputClosed when the reader has closed its end of the pipe (the run then ends quietly, as a
// reader such as head asks), and EInOutError otherwise.

#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

/// Where the number of a group belongs in held bytes, and the number its writer gave it.
struct TGroupMark {
  /// The place in the held bytes.
  size_t Offset = 0;
  /// The number, counted over everything the holding output was given.
  int64_t Number = 0;
};

/// The numbers that held bytes leave out: only the writer, which sees every worker's bytes in
/// order, knows how many groups came before them.
struct THeldGroups {
  /// Every number left out, in order.
  std::vector<TGroupMark> Marks;
  /// The highest number the holding output had given before these bytes.
  int64_t Before = 0;
  /// The highest number it had given after them.
  int64_t After = 0;
};

/// The bytes of standard output, held until a block is full.
class TBlockOutput {
 public:
  /// The size of a block.
  static constexpr size_t kBlockSize = 1024 * 1024;

  /// An empty output, with room for a block when it writes, which writes to standard output or,
  /// with omHold, only holds what it is given.
  explicit TBlockOutput(TOutputMode AMode = TOutputMode::omWrite) : FMode(AMode) {
    // One that only holds its bytes grows with them: a worker that reads small files holds
    // little.
    if (AMode == TOutputMode::omWrite) FBytes.reserve(kBlockSize + 4096);
  }

  /// The room records are appended to; Commit sends what is complete.
  std::string& Bytes() { return FBytes; }
  /// Writes a block out when one is full; an output that only holds its bytes calls its
  /// OnHeld once it holds HeldLimit bytes or more.
  void Commit() {
    if (FMode == TOutputMode::omWrite) {
      if (FBytes.size() >= kBlockSize) Flush();
    } else if (FBytes.size() >= FHeldLimit) {
      FOnHeld();
    }
  }
  /// For an output that only holds its bytes: AOnHeld is called by Commit whenever ALimit bytes
  /// or more are held, until SetHeldLimit moves the limit.
  void OnHeld(size_t ALimit, std::function<void()> AOnHeld) {
    FHeldLimit = ALimit;
    FOnHeld = std::move(AOnHeld);
  }
  /// Moves the limit at which OnHeld's function is called.
  void SetHeldLimit(size_t ALimit) { FHeldLimit = ALimit; }
  /// Appends what this output holds to AOutput, with its groups' numbers filled in, as
  /// TakeHeld and AOutput's AppendHeld would, and keeps its room for what it holds next.
  void PassHeldTo(TBlockOutput& AOutput);
  /// Appends ABytes and writes out what fills a block; bytes of a block or more go out
  /// without a copy.
  void Append(std::string_view ABytes);
  /// Appends the number AGroup of a group of records (numbers grow through the output): at
  /// once, or in an output that only holds its bytes, as a mark for AppendHeld to fill in.
  void AppendGroup(int64_t AGroup);
  /// Moves what an output that only holds its bytes holds to ABytes and AGroups; it is empty
  /// then, and its next numbers follow the last.
  void TakeHeld(std::string& ABytes, THeldGroups& AGroups);
  /// Appends ABytes, bytes another output held, with the numbers of AGroups following the
  /// numbers written before them, as though one output had written them all.
  void AppendHeld(std::string_view ABytes, const THeldGroups& AGroups);
  /// Writes out everything held.
  void Flush();

 private:
  TOutputMode FMode;
  std::string FBytes;
  /// Moves the marks held to AGroups, with the numbers given before and after them.
  void TakeHeldGroups(THeldGroups& AGroups);

  std::vector<TGroupMark> FMarks;  // the numbers left out of the held bytes
  size_t FHeldLimit = SIZE_MAX;    // held bytes at which FOnHeld is called
  std::function<void()> FOnHeld;
  int64_t FTaken = 0;    // the highest number when the held bytes were last taken
  int64_t FHighest = 0;  // the highest number given, or written (with AppendHeld)
};
