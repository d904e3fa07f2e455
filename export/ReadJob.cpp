// ReadJob: a worker's reading of a job.

#include "ReadJob.h"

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

TReadWorker::TReadWorker(const TExportSettings& ASettings, TBlockOutput* ADirect,
                         TWriteAhead AWriteAhead, TIncludeFiles* AIncludeFiles)
    : FDirect(ADirect != nullptr),
      FWriteAhead(std::move(AWriteAhead)),
      FSink(MakeWorkerSink(ASettings, ADirect ? *ADirect : FBuffer, FKeeper)),
      FReader(ASettings, *FSink, AIncludeFiles) {
  if (!FDirect && FWriteAhead) FBuffer.OnHeld(kAheadBytes, [this] { HeldGrew(); });
}

void TReadWorker::HeldGrew() {
  // Out now, or tried again once as much more is held.
  if (FWriteAhead(FBuffer))
    FBuffer.SetHeldLimit(kAheadBytes);
  else
    FBuffer.SetHeldLimit(FBuffer.Bytes().size() + kAheadBytes);
}

void TReadWorker::Work(const TReadJob& AJob, TReadResult& AResult) {
  AResult.Errors.clear();
  AResult.Constants.clear();
  FBuffer.SetHeldLimit(kAheadBytes);
  if (FKeeper) FKeeper->Into = &AResult.Constants;
  const TReadCounts Before = FReader.Counts();
  std::u16string Error;
  for (const TReadItem& Item : AJob.Items) {
    if (Item.Kind == TReadItemKind::rkError) {
      AResult.Errors.push_back({Item.Shown, Item.Reason, false});
    } else if (Item.Kind == TReadItemKind::rkStdIn
                   ? !FReader.ExportStandardInput(Item.Shown, Error)
                   : !FReader.Export(Item.Directory.get(), Item.Name, Item.Shown, Error)) {
      AResult.Errors.push_back({Item.Shown, Error, true});
    }
  }
  AResult.Counts = FReader.Counts().Since(Before);
  // The result takes the bytes and gives the buffer the room it had: no copy, no new room.
  // Written directly, the records are out already.
  if (FDirect) {
    AResult.Bytes.clear();
    AResult.Groups = {};
    return;
  }
  FBuffer.TakeHeld(AResult.Bytes, AResult.Groups);
}
