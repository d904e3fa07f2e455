// BlockOutput: the export's standard output, written in large blocks.
//
// Records are appended as bytes; a block goes out whenever it fills, and the rest at the end. A
// worker of the parallel stage formats into an output that only holds its bytes, which the
// writer then appends to the real one in the files' order. Held bytes may leave places for what
// only the writer knows (the run's group numbers, GroupNumbers.h): the output keeps each place's
// offset and value, and when the bytes are appended, writes there what the unit that left the
// place gives for it. A failed write raises EOutputClosed when the reader has closed its end of
// the pipe (the run then ends quietly, as a reader such as head asks), and EInOutError
// otherwise.

#pragma once

#include <cstdint>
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

/// A place in held bytes where something is still to be written, and the value that the unit
/// which left it writes there from; to the output both are opaque.
struct THeldPlace {
  /// The place in the held bytes.
  size_t Offset = 0;
  /// What the unit that left the place gave for it.
  int64_t Value = 0;
};

/// The places of held bytes, in order.
using THeldPlaces = std::vector<THeldPlace>;

class TBlockOutput;

/// Where an output that only holds its bytes tells that it holds many of them: the one that
/// fills it, which may put them out ahead of the rest of its job.
class THeldWatcher {
 public:
  /// AHeld holds as many bytes as its watch asked for, or more.
  virtual void HeldGrew(TBlockOutput& AHeld) = 0;

 protected:
  ~THeldWatcher() = default;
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

  /// True for an output that only holds its bytes.
  bool Holds() const { return FMode == TOutputMode::omHold; }
  /// The room records are appended to; Commit sends what is complete.
  std::string& Bytes() { return FBytes; }
  /// Writes a block out when one is full; an output that only holds its bytes tells its
  /// watcher when it holds what the watch asked for.
  void Commit() {
    if (FMode == TOutputMode::omWrite) {
      if (FBytes.size() >= kBlockSize) Flush();
    } else if (FBytes.size() >= FHeldLimit) {
      TellWatcher();
    }
  }
  /// For an output that only holds its bytes: Commit tells AWatcher once AStep bytes or more
  /// are held, and again whenever AStep more are held than when it last told; with a null
  /// AWatcher, never.
  void WatchHeld(THeldWatcher* AWatcher, size_t AStep) {
    FWatcher = AWatcher;
    FWatchStep = AStep;
    FHeldLimit = AWatcher ? AStep : SIZE_MAX;
  }
  /// Appends ABytes and writes out what fills a block; bytes of a block or more go out
  /// without a copy.
  void Append(std::string_view ABytes);
  /// In an output that only holds its bytes, leaves a place here, after the bytes held so far,
  /// for AValue: what goes there is written once the bytes are appended to another output.
  void LeavePlace(int64_t AValue) { FPlaces.push_back({FBytes.size(), AValue}); }
  /// Moves what an output that only holds its bytes holds to ABytes and APlaces; it is empty
  /// then.
  void TakeHeld(std::string& ABytes, THeldPlaces& APlaces);
  /// Appends ABytes, bytes another output held, and at each of APlaces what AFill appends for
  /// its value (void AFill(int64_t AValue, std::string& AOut)); block by block, so that a large
  /// file's bytes are not copied whole before they go out.
  template <class TFill>
  void AppendHeld(std::string_view ABytes, const THeldPlaces& APlaces, const TFill& AFill) {
    if (APlaces.empty()) {
      Append(ABytes);
      return;
    }
    size_t Done = 0;
    for (const THeldPlace& Place : APlaces) {
      FBytes.append(ABytes.substr(Done, Place.Offset - Done));
      Done = Place.Offset;
      AFill(Place.Value, FBytes);
      Commit();
    }
    FBytes.append(ABytes.substr(Done));
    Commit();
  }
  /// Appends what this output holds to AOutput, as TakeHeld and AOutput's AppendHeld would, and
  /// keeps its room for what it holds next.
  template <class TFill>
  void PassHeldTo(TBlockOutput& AOutput, const TFill& AFill) {
    THeldPlaces Places;
    Places.swap(FPlaces);
    AOutput.AppendHeld(FBytes, Places, AFill);
    FBytes.clear();
    Places.clear();
    FPlaces.swap(Places);
  }
  /// Writes out everything held.
  void Flush();

 private:
  /// Tells the watcher that the held bytes grew, and moves the mark for the next time.
  void TellWatcher();

  TOutputMode FMode;
  std::string FBytes;
  THeldPlaces FPlaces;               // the places left in the held bytes
  size_t FHeldLimit = SIZE_MAX;      // held bytes at which the watcher is told
  size_t FWatchStep = 0;             // the more bytes held before it is told again
  THeldWatcher* FWatcher = nullptr;  // told when the held bytes grow
};
