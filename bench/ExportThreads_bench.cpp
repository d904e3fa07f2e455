// The export's parallel stage measured on a real tree: the walk, the reader and the JSON Lines
// writer of quarrin-export, with N workers each owning a reader and a writer of its own, and
// the output in the walk's order. It compares the ways the stage can be built:
//   std       the ordered pipeline, fed by the walk as it goes
//   std-list  the ordered pipeline, fed from the list of files walked first
//   std-batch8  the ordered pipeline, fed by the walk, eight files to a job
//   tbb-list  oneTBB's parallel_pipeline (serial in-order input and output filters around a
//             parallel one), from the same list (built only where oneTBB is found)
// Usage: quarrin_export_threads_bench ENGINE THREADS BOUND [export options and PATHs]

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BlockOutput.h"
#include "ExportWalk.h"
#include "JsonLinesWriter.h"
#include "LiteralReader.h"
#include "Options.h"
#include "Pipeline.h"
#include "Platform.h"
#include "Utf8.h"

#ifdef QUARRIN_BENCH_TBB
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>
#endif

namespace {

// A job: one file, or a few in a row.
struct TBenchJob {
  std::vector<std::u16string> Paths;
};

// A file's output bytes and its error.
struct TBenchResult {
  std::string Bytes;
  std::u16string Error;
};

// The sink of a worker's reader: each record through the JSON Lines writer of the worker, its
// bytes moved to the job's result at once, so that the writer's block never fills and goes
// out by itself (no single record of the trees measured comes near a block).
class TFormatter final : public TRecordSink {
 public:
  TFormatter() : FWriter(FBuffer) {}
  std::string* Bytes = nullptr;
  void Begin() override {}
  void Write(const TLiteralRecord& ARecord) override {
    FWriter.Write(ARecord);
    Bytes->append(FBuffer.Bytes());
    FBuffer.Bytes().clear();
  }
  void End() override {}

 private:
  TBlockOutput FBuffer;
  TJsonLinesWriter FWriter;
};

// One worker: a reader and a writer of its own.
class TBenchWorker {
 public:
  explicit TBenchWorker(const TExportSettings& ASettings) : FReader(ASettings, FFormatter) {}

  // The records are held whole: nothing is written ahead.
  void Work(const TBenchJob& AJob, TBenchResult& AResult, TJobContext&) {
    AResult.Error.clear();
    AResult.Bytes.clear();
    FFormatter.Bytes = &AResult.Bytes;
    std::u16string Error;
    for (const std::u16string& Path : AJob.Paths)
      if (!FReader.Export(nullptr, Path, Path, Error))
        AResult.Error += Path + u": " + Error + u"\n";
  }

 private:
  TFormatter FFormatter;
  TLiteralReader FReader;
};

// The writer: the results' bytes to standard output in large blocks, errors to standard error.
struct TOutput {
  TBlockOutput Out;
  void Write(const TBenchResult& AResult) {
    if (!AResult.Error.empty()) platform::WriteStdErr(EncodeUtf8(AResult.Error, false));
    Out.Bytes() += AResult.Bytes;
    Out.Commit();
  }
};

using TPipeline = TOrderedPipeline<TBenchJob, TBenchResult, TBenchWorker>;

std::vector<std::u16string> WalkAll(const TExportSettings& ASettings) {
  std::vector<std::u16string> Files;
  TTreeWalk Walk(
      ASettings,
      [&](const TSharedDirectory&, const std::u16string&, const std::u16string& APath) {
        Files.push_back(APath);
      },
      [](const std::u16string&, const std::u16string&) {});
  for (const std::u16string& Path : ASettings.Paths)
    Walk.Walk(Path);
  return Files;
}

void RunStd(const TExportSettings& ASettings, unsigned AThreads, size_t ABound, bool AList,
            size_t AFilesPerJob) {
  TOutput Output;
  TPipeline Pipeline(
      AThreads, ABound, [&] { return std::make_unique<TBenchWorker>(ASettings); },
      [&](const TBenchJob&, TBenchResult& AResult, std::exception_ptr) { Output.Write(AResult); });
  TBenchJob Job;
  auto Add = [&](std::u16string APath) {
    Job.Paths.push_back(std::move(APath));
    if (Job.Paths.size() < AFilesPerJob) return;
    Pipeline.Submit(std::move(Job));
    Job.Paths.clear();
  };
  if (AList) {
    for (std::u16string& Path : WalkAll(ASettings))
      Add(std::move(Path));
  } else {
    TTreeWalk Walk(
        ASettings,
        [&](const TSharedDirectory&, const std::u16string&, const std::u16string& APath) {
          Add(APath);
        },
        [](const std::u16string&, const std::u16string&) {});
    for (const std::u16string& Path : ASettings.Paths)
      Walk.Walk(Path);
  }
  if (!Job.Paths.empty()) Pipeline.Submit(std::move(Job));
  Pipeline.Finish();
  Output.Out.Flush();
}

#ifdef QUARRIN_BENCH_TBB
void RunTbb(const TExportSettings& ASettings, unsigned AThreads, size_t ABound) {
  const std::vector<std::u16string> Files = WalkAll(ASettings);
  TOutput Output;
  // Each of TBB's threads makes a worker of its own the first time it works; a token's
  // result lives in the slot of its number, which no later token reaches while it is live.
  tbb::enumerable_thread_specific<std::unique_ptr<TBenchWorker>> Workers;
  std::vector<TBenchResult> Results(ABound);
  size_t Next = 0;
  tbb::task_arena Arena(static_cast<int>(AThreads));
  Arena.execute([&] {
    tbb::parallel_pipeline(
        ABound,
        tbb::make_filter<void, size_t>(tbb::filter_mode::serial_in_order,
                                       [&](tbb::flow_control& AControl) -> size_t {
                                         if (Next == Files.size()) AControl.stop();
                                         return Next++;
                                       }) &
            tbb::make_filter<size_t, size_t>(
                tbb::filter_mode::parallel,
                [&](size_t AIndex) {
                  if (AIndex < Files.size()) {
                    auto& Worker = Workers.local();
                    if (!Worker) Worker = std::make_unique<TBenchWorker>(ASettings);
                    TJobContext Context(AIndex);
                    Worker->Work({{Files[AIndex]}}, Results[AIndex % ABound], Context);
                  }
                  return AIndex;
                }) &
            tbb::make_filter<size_t, void>(tbb::filter_mode::serial_in_order, [&](size_t AIndex) {
              if (AIndex < Files.size()) Output.Write(Results[AIndex % ABound]);
            }));
  });
  Output.Out.Flush();
}
#endif

}  // namespace

int main(int argc, char** argv) {
  platform::Startup(argc, argv);
  std::vector<std::u16string> Arguments = platform::Arguments();
  if (Arguments.size() < 3) {
    std::fprintf(stderr, "usage: %s ENGINE THREADS BOUND [OPTION]... PATH...\n", argv[0]);
    return 2;
  }
  const std::string Engine = EncodeUtf8(Arguments[0], false);
  const unsigned Threads = static_cast<unsigned>(std::atoi(argv[2]));
  const size_t Bound = static_cast<size_t>(std::atoi(argv[3]));
  Arguments.erase(Arguments.begin(), Arguments.begin() + 3);
  const TCommand Command = ParseCommandLine(Arguments, platform::PathRules().Separator);
  if (Command.Kind != TCommandKind::ckRun) {
    std::fprintf(stderr, "%s\n", Command.Text.c_str());
    return 2;
  }
  if (Engine == "std" || Engine == "std-list" || Engine == "std-batch8") {
    RunStd(Command.Settings, Threads, Bound, Engine == "std-list", Engine == "std-batch8" ? 8 : 1);
#ifdef QUARRIN_BENCH_TBB
  } else if (Engine == "tbb-list") {
    RunTbb(Command.Settings, Threads, Bound);
#endif
  } else {
    std::fprintf(stderr, "unknown engine %s\n", Engine.c_str());
    return 2;
  }
  return 0;
}
