// ReadJob: a worker's reading of a job.

#include "ReadJob.h"

#include <utility>

#include "CsvWriter.h"
#include "JsonLinesWriter.h"

std::unique_ptr<TRecordSink> MakeSink(TExportFormat AFormat, TBlockOutput& AOutput) {
  if (AFormat == TExportFormat::efCsv) return std::make_unique<TCsvWriter>(AOutput);
  return std::make_unique<TJsonLinesWriter>(AOutput);
}

TReadWorker::TReadWorker(const TExportSettings& ASettings)
    : FSink(MakeSink(ASettings.Format, FBuffer)), FReader(ASettings, *FSink) {}

void TReadWorker::Work(const TReadJob& AJob, TReadResult& AResult) {
  AResult.Errors.clear();
  const TReadCounts Before = FReader.Counts();
  std::u16string Error;
  for (const TReadItem& Item : AJob.Items) {
    if (Item.Kind == TReadItemKind::rkError) {
      AResult.Errors.push_back({Item.Shown, Item.Reason, false});
    } else if (!FReader.Export(Item.Directory.get(), Item.Name, Item.Shown, Error)) {
      AResult.Errors.push_back({Item.Shown, Error, true});
    }
  }
  AResult.Counts = FReader.Counts().Since(Before);
  // The result takes the bytes and gives the buffer the room it had: no copy, no new room.
  FBuffer.TakeHeld(AResult.Bytes, AResult.Groups);
}
