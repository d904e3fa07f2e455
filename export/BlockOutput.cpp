// BlockOutput: writing the blocks to standard output.

#include "BlockOutput.h"

#include <algorithm>
#include <charconv>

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
  // Held bytes go out first so that the output keeps its order; if that write fails, Flush throws
  // and ABytes is not written.
  if (FMode == TOutputMode::omWrite && ABytes.size() >= kBlockSize) {
    Flush();
    RaiseWriteError(platform::WriteStdOut(ABytes.data(), ABytes.size()));
    return;
  }
  FBytes += ABytes;
  Commit();
}

void TBlockOutput::AppendGroup(int64_t AGroup) {
  FHighest = std::max(FHighest, AGroup);
  if (FMode == TOutputMode::omHold) {
    // The offset is where the digits will be inserted; the held bytes have no placeholder there.
    FMarks.push_back({FBytes.size(), AGroup});
    return;
  }
  // An int64_t takes at most 20 characters, sign included, so to_chars always has room.
  char Digits[24];
  FBytes.append(Digits, std::to_chars(Digits, Digits + sizeof Digits, AGroup).ptr);
}

void TBlockOutput::TakeHeldGroups(THeldGroups& AGroups) {
  AGroups.Marks.clear();
  AGroups.Marks.swap(FMarks);
  AGroups.Before = FTaken;
  // This After becomes the Before of the next take, so successive takes chain without a gap.
  AGroups.After = FTaken = FHighest;
}

void TBlockOutput::TakeHeld(std::string& ABytes, THeldGroups& AGroups) {
  ABytes.clear();
  ABytes.swap(FBytes);
  TakeHeldGroups(AGroups);
}

void TBlockOutput::PassHeldTo(TBlockOutput& AOutput) {
  THeldGroups Groups;
  TakeHeldGroups(Groups);
  AOutput.AppendHeld(FBytes, Groups);
  FBytes.clear();
  // The emptied vector is swapped back so that its room serves the next marks.
  Groups.Marks.clear();
  FMarks.swap(Groups.Marks);
}

void TBlockOutput::AppendHeld(std::string_view ABytes, const THeldGroups& AGroups) {
  if (AGroups.Marks.empty()) {
    Append(ABytes);
  } else {
    // With 10 the highest here and Before 3, Base is 7: mark 4 is written as 11, and After 6 then
    // raises FHighest to 13.
    const int64_t Base = FHighest - AGroups.Before;
    size_t Done = 0;
    for (const TGroupMark& Mark : AGroups.Marks) {
      FBytes.append(ABytes.substr(Done, Mark.Offset - Done));
      Done = Mark.Offset;
      char Digits[24];
      FBytes.append(Digits, std::to_chars(Digits, Digits + sizeof Digits, Base + Mark.Number).ptr);
      // Block by block: a large file's records are not copied whole before they go out.
      Commit();
    }
    FBytes.append(ABytes.substr(Done));
    Commit();
  }
  FHighest += AGroups.After - AGroups.Before;
}

void TBlockOutput::Flush() {
  if (FBytes.empty()) return;
  const int Code = platform::WriteStdOut(FBytes.data(), FBytes.size());
  // Cleared before the error is raised, so a later Flush does not send the same bytes again.
  FBytes.clear();
  RaiseWriteError(Code);
}
