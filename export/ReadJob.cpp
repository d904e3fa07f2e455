// ReadJob: a worker's reading of a job.

#include "ReadJob.h"

#include <algorithm>
#include <utility>

#include "CsvWriter.h"
#include "JsonLinesWriter.h"
#include "PoSink.h"

std::unique_ptr<TRecordSink> MakeSink(const TExportSettings& ASettings, TBlockOutput& AOutput) {
  switch (ASettings.Format) {
    case TExportFormat::efCsv:
      return std::make_unique<TCsvWriter>(AOutput);
    case TExportFormat::efPo:
      return std::make_unique<TPoSink>(AOutput, ASettings.ResourceStrings, ASettings.Sort,
                                       ASettings.KeptContexts);
    case TExportFormat::efJsonLines:
      break;
  }
  return std::make_unique<TJsonLinesWriter>(AOutput);
}

namespace {

// A worker's sink: the format's own, or for a catalogue the keeper of constants (the
// catalogue itself is the writer's); AKeeper is set to the keeper.
std::unique_ptr<TRecordSink> MakeWorkerSink(const TExportSettings& ASettings, TBlockOutput& AOutput,
                                            TConstantsKeeper*& AKeeper) {
  if (ASettings.Format != TExportFormat::efPo) return MakeSink(ASettings, AOutput);
  auto Keeper = std::make_unique<TConstantsKeeper>();
  AKeeper = Keeper.get();
  return Keeper;
}

}  // namespace

void TMemoryTurns::Enter() {
  std::unique_lock Lock(FLock);
  FChanged.wait(Lock, [this] { return !FAlone && FWaiting == 0; });
  ++FReading;
}

void TMemoryTurns::Leave() {
  {
    const std::lock_guard Lock(FLock);
    --FReading;
  }
  FChanged.notify_all();
}

void TMemoryTurns::BeginAlone() {
  std::unique_lock Lock(FLock);
  ++FWaiting;
  FChanged.wait(Lock, [this] { return !FAlone && FReading == 0; });
  --FWaiting;
  FAlone = true;
  // What the others freed is free in their heaps: it goes back, so that this file has what a
  // run of one thread would have.
  platform::TrimMemory();
}

void TMemoryTurns::Hold(size_t ABytes) {
  const std::lock_guard Lock(FLock);
  FHeld += ABytes;
}

void TMemoryTurns::Release(size_t ABytes) {
  {
    const std::lock_guard Lock(FLock);
    FHeld -= std::min(FHeld, ABytes);
  }
  FChanged.notify_all();
}

void TMemoryTurns::EndAlone() {
  {
    const std::lock_guard Lock(FLock);
    FAlone = false;
  }
  FChanged.notify_all();
}

TReadWorker::TReadWorker(const TExportSettings& ASettings, TBlockOutput* ADirect,
                         TRunGroups* AAheadTo, TIncludeFiles* AIncludeFiles, TMemoryTurns* ATurns)
    : FDirect(ADirect != nullptr),
      FAheadTo(ADirect ? nullptr : AAheadTo),
      FSink(MakeWorkerSink(ASettings, ADirect ? *ADirect : FBuffer, FKeeper)),
      FReader(ASettings, *FSink, AIncludeFiles),
      FTurns(ATurns) {}

void TReadWorker::HeldGrew(TBlockOutput& AHeld) {
  // Out now, or tried again once as much more is held (the buffer's watch moves on).
  FJob->WriteAhead([&] { FAheadTo->PassFrom(AHeld); });
}

bool TReadWorker::ExportOnce(const TReadItem& AItem, std::u16string& AError) {
  return AItem.Kind == TReadItemKind::rkStdIn
             ? FReader.ExportStandardInput(AItem.Shown, AError)
             : FReader.Export(AItem.Directory.get(), AItem.Name, AItem.Shown, AError);
}

bool TReadWorker::ExportItem(const TReadItem& AItem, std::u16string& AError) {
  if (!FTurns) return ExportOnce(AItem, AError);
  // Leaves its turn however the reading ends.
  struct TTurn {
    TMemoryTurns& Turns;
    void (TMemoryTurns::*End)();
    ~TTurn() { (Turns.*End)(); }
  };
  {
    FTurns->Enter();
    const TTurn Turn{*FTurns, &TMemoryTurns::Leave};
    const bool Done = ExportOnce(AItem, AError);
    if (Done || !FReader.MayReadAgainAlone()) return Done;
  }
  FTurns->BeginAlone();
  const TTurn Turn{*FTurns, &TMemoryTurns::EndAlone};
  AError.clear();
  return ExportOnce(AItem, AError);
}

void TReadWorker::Work(const TReadJob& AJob, TReadResult& AResult, TJobContext& AContext) {
  AResult.Errors.clear();
  AResult.Constants.clear();
  FJob = &AContext;
  FBuffer.WatchHeld(FAheadTo && AContext.MayWriteAhead() ? this : nullptr, kAheadBytes);
  if (FKeeper) FKeeper->Into = &AResult.Constants;
  const TReadCounts Before = FReader.Counts();
  std::u16string Error;
  for (const TReadItem& Item : AJob.Items) {
    if (Item.Kind == TReadItemKind::rkError) {
      AResult.Errors.push_back({Item.Shown, Item.Reason, false});
    } else if (!ExportItem(Item, Error)) {
      AResult.Errors.push_back({Item.Shown, Error, true});
    }
  }
  AResult.Counts = FReader.Counts().Since(Before);
  FJob = nullptr;
  // The result takes the bytes and gives the buffer the room it had: no copy, no new room.
  // Written directly, the records are out already.
  if (FDirect) {
    AResult.Bytes.clear();
    AResult.Places.clear();
    return;
  }
  FBuffer.TakeHeld(AResult.Bytes, AResult.Places);
  if (FTurns) FTurns->Hold(AResult.Bytes.size());
}
