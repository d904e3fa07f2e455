// BlockOutput: writing the blocks to standard output.

#include "BlockOutput.h"

#include "Platform.h"

namespace {

// Raises what the code of a failed write means; nothing for 0.
void RaiseWriteError(int ACode) {
  if (ACode == 0) return;
  if (platform::IsClosedPipe(ACode)) throw EOutputClosed();
  throw EInOutError(platform::WriteErrorMessage(ACode));
}

}  // namespace

void TBlockOutput::Append(std::string_view ABytes) {
  if (FMode == TOutputMode::omWrite && ABytes.size() >= kBlockSize) {
    // What is already held goes out first, or ABytes would overtake it.
    Flush();
    RaiseWriteError(platform::WriteStdOut(ABytes.data(), ABytes.size()));
    return;
  }
  FBytes += ABytes;
  Commit();
}

void TBlockOutput::TellWatcher() {
  FWatcher->HeldGrew(*this);
  // Taken after the call, as the watcher may have emptied the output: with a step of 100, the next
  // mark is 100 if nothing is left, 250 if 150 bytes are.
  FHeldLimit = FBytes.size() + FWatchStep;
}

void TBlockOutput::TakeHeld(std::string& ABytes, THeldPlaces& APlaces) {
  ABytes.clear();
  ABytes.swap(FBytes);
  APlaces.clear();
  APlaces.swap(FPlaces);
}

void TBlockOutput::Flush() {
  if (FBytes.empty()) return;
  const int Code = platform::WriteStdOut(FBytes.data(), FBytes.size());
  // Emptied before a failure is raised, so that a later Flush does not send these bytes again.
  FBytes.clear();
  RaiseWriteError(Code);
}
