// Export: the driver of quarrin-export.

#include "Export.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <system_error>
#include <utility>

#include "BlockOutput.h"
#include "DirectoryWarmer.h"
#include "HeldFiles.h"
#include "LiteralReader.h"
#include "Options.h"
#include "Pipeline.h"
#include "Platform.h"
#include "PoTemplate.h"
#include "ReadJob.h"
#include "Strg.h"
#include "TreeWalk.h"
#include "Utf8.h"

namespace {

constexpr int kStatusRead = 0;
constexpr int kStatusLeftOut = 1;
constexpr int kStatusUsage = 2;
constexpr int kStatusInterrupted = 130;  // as a shell shows a run that SIGINT ended

// Writes "quarrin-export: AText" as one line on standard error.
void Complain(std::u16string_view AText) {
  std::u16string Line = u"quarrin-export: ";
  Line += AText;
  Line += platform::LineEnd();
  platform::WriteStdErr(platform::EncodeErrorReport(Line));
}

void Complain(std::u16string_view APath, std::u16string_view AReason) {
  std::u16string Text(APath);
  Text += u": ";
  Text += AReason;
  Complain(Text);
}

std::u16string Widen(const std::string& AText) {
  return DecodeUtf8(AText, TInvalidBytes::Replace);
}

// The summary of --stats.
void WriteStats(const TReadCounts& ARead, const TWalkCounts& AWalk, int64_t AUnreadableFiles,
                double ASeconds) {
  char Text[1024];
  std::snprintf(
      Text, sizeof Text,
      "%lld files read, %lld directories read; left out: %lld files and %lld "
      "directories excluded, %lld files of other extensions, %lld links to "
      "directories not followed, %lld directories already on the path, %lld files "
      "and %lld directories unreadable; %lld literals, %lld of them left open; "
      "%lld bytes; %.3f s",
      static_cast<long long>(ARead.Files), static_cast<long long>(AWalk.Directories),
      static_cast<long long>(AWalk.ExcludedFiles),
      static_cast<long long>(AWalk.ExcludedDirectories), static_cast<long long>(AWalk.OtherFiles),
      static_cast<long long>(AWalk.LinksNotFollowed), static_cast<long long>(AWalk.Loops),
      static_cast<long long>(AUnreadableFiles), static_cast<long long>(AWalk.UnreadableDirectories),
      static_cast<long long>(ARead.Literals), static_cast<long long>(ARead.OpenLiterals),
      static_cast<long long>(ARead.Bytes), ASeconds);
  Complain(Widen(Text));
}

// The jobs handed out and not yet written, per worker: enough that the walk runs far enough
// ahead for a large file near the end of the tree to start while the workers still have much
// else to do (at eight, the walk waited at the bound for a third of a run over the Free Pascal
// tree and its largest files started last), few enough that the results held behind a long
// file stay a small part of the output.
constexpr size_t kJobsPerWorker = 32;

// What a run holds open besides the directories of its jobs and each worker's file: the
// standard streams, the walk's directories, those of the threads that read ahead of it, and
// what the system's libraries open.
constexpr size_t kOtherDescriptors = 64;

// The jobs that AThreads workers may have handed out at once. Each file of a job holds its
// directory open until the job is written, so the jobs are as many as the process may hold
// directories open for, up to kJobsPerWorker each: a run never fails to open what one thread
// would have opened.
size_t JobBound(unsigned AThreads) {
  if (AThreads <= 1) return 1;
  const size_t Others = kOtherDescriptors + AThreads;
  const size_t Wanted = kJobsPerWorker * AThreads;
  const size_t Allowed = platform::ReserveDescriptors(Others + Wanted * kFilesPerJob);
  if (Allowed == SIZE_MAX) return Wanted;
  return Allowed <= Others + kFilesPerJob ? 1 : std::min(Wanted, (Allowed - Others) / kFilesPerJob);
}

// One run over the PATHs of ASettings. The walk hands its files out as jobs to the workers of
// the parallel stage, which read them; the writer's step puts each job's records out with the
// run's group numbers, adds its files' constants to a catalogue, reports its errors and adds
// its counts, in the jobs' order.
class TExportRun {
 public:
  // A run by ASettings with at most AJobs jobs handed out and not yet written.
  TExportRun(const TExportSettings& ASettings, size_t AJobs)
      : FSettings(ASettings),
        FSink(MakeSink(ASettings, FOutput)),
        FPipeline(
            ASettings.Threads, AJobs,
            // One worker writes each job as it is done: its records go out as they are
            // read, rather than a large file's records being held whole first.
            // Several put out a large file's records ahead, once everything before it is out.
            [this, &ASettings] {
              if (ASettings.Threads == 1)
                return std::make_unique<TReadWorker>(ASettings, &FOutput, nullptr, &FIncludeFiles);
              return std::make_unique<TReadWorker>(
                  ASettings, nullptr,
                  [this](TBlockOutput& AHeld) {
                    return FPipeline.WriteAhead([&] { AHeld.PassHeldTo(FOutput); });
                  },
                  &FIncludeFiles);
            },
            [this](const TReadJob&, TReadResult& AResult, std::exception_ptr AError) {
              WriteResult(AResult, AError);
            }),
        FWalk(
            ASettings,
            [this](const TSharedDirectory& ADirectory, const std::u16string& AName,
                   const std::u16string& APath) { AddFile(ADirectory, AName, APath); },
            [this](const std::u16string& APath, const std::u16string& AReason) {
              AddError(APath, AReason);
            }),
        FWarmer(ASettings.Threads > 1
                    ? std::make_unique<TDirectoryWarmer>(
                          ASettings, std::min(ASettings.Threads, TDirectoryWarmer::kThreads))
                    : nullptr) {}

  // The exit status of the run.
  int Run() {
    const auto Start = std::chrono::steady_clock::now();
    if (!CheckPaths()) return kStatusUsage;
    try {
      FSink->Begin();
      for (const std::u16string& Path : FSettings.Paths)
        if (!FWalk.Stopped()) ReadPath(Path);
      if (!FWalk.Stopped()) SubmitJob();
      const bool Whole = FPipeline.Finish();
      // Interrupted: what was written is whole records; they go out, and nothing more.
      if (!Whole) {
        FOutput.Flush();
        return kStatusInterrupted;
      }
      FSink->End();
      FOutput.Flush();
      if (FSettings.Threads > 1) platform::GiveMemoryBack();
    } catch (const EOutputClosed&) {
      return kStatusRead;
    } catch (const EInOutError& AError) {
      Complain(u"standard output", AError.Message());
      return kStatusUsage;
    }
    if (FSettings.Stats) {
      const std::chrono::duration<double> Seconds = std::chrono::steady_clock::now() - Start;
      WriteStats(FCounts, FWalk.Counts(), FUnreadableFiles, Seconds.count());
    }
    return FLeftOut ? kStatusLeftOut : kStatusRead;
  }

 private:
  // Every PATH must name something before anything is read.
  bool CheckPaths() {
    bool AllThere = true;
    for (const std::u16string& Path : FSettings.Paths) {
      std::u16string Error;
      if (platform::KindOfPath(Path, Error) == platform::TPathKind::pkMissing) {
        Complain(Path, u"no such file or directory");
        AllThere = false;
      }
    }
    return AllThere;
  }

  void ReadPath(const std::u16string& APath) {
    std::u16string Error;
    switch (platform::KindOfPath(APath, Error)) {
      case platform::TPathKind::pkDirectory:
        if (FWarmer) FWarmer->Start(WalkTop(APath));
        FWalk.Walk(APath);
        if (FWarmer) FWarmer->Stop();
        break;
      case platform::TPathKind::pkFile:
        AddFile(nullptr, APath, APath);
        break;
      case platform::TPathKind::pkMissing:
        AddError(APath, u"no such file or directory");
        break;
      case platform::TPathKind::pkUnknown:
        AddError(APath, TrimSystemMessage(Error));
        break;
    }
  }

  // Adds the file AName in ADirectory (by its path when there is none), shown as APath, to the
  // job being gathered; a full job is handed out.
  void AddFile(const TSharedDirectory& ADirectory, const std::u16string& AName,
               const std::u16string& APath) {
    // A large file is a job of its own, taken before the others: started in its turn, one
    // near the end of the walk would end the run alone.
    const bool Large = FWarmer && FWarmer->IsLarge(APath);
    if (Large) SubmitJob();
    FJob.Items.push_back({TReadItemKind::rkFile, ADirectory, AName, APath, {}});
    if (++FJob.Files == kFilesPerJob || Large) SubmitJob(Large);
  }

  // Adds what the walk could not read, with the reason, to the job being gathered.
  void AddError(const std::u16string& APath, const std::u16string& AReason) {
    FJob.Items.push_back({TReadItemKind::rkError, nullptr, {}, APath, AReason});
  }

  // Hands out the job gathered so far, urgent when AUrgent; a stage that has stopped ends the
  // walk.
  void SubmitJob(bool AUrgent = false) {
    if (FJob.Items.empty()) return;
    TReadJob Job = std::move(FJob);
    FJob = {};
    if (!FPipeline.Submit(std::move(Job), AUrgent)) FWalk.Stop();
  }

  // The writer's step: one job's records out, its errors reported, its counts added.
  void WriteResult(TReadResult& AResult, const std::exception_ptr& AError) {
    if (AError) std::rethrow_exception(AError);
    for (const TReadError& Error : AResult.Errors) {
      Complain(Error.Path, Error.Reason);
      if (Error.File) ++FUnreadableFiles;
      FLeftOut = true;
    }
    for (const TFileConstants& File : AResult.Constants)
      FSink->Constants(File.File, File.Constants);
    FCounts += AResult.Counts;
    FOutput.AppendHeld(AResult.Bytes, AResult.Groups);
  }

  const TExportSettings& FSettings;
  TBlockOutput FOutput;
  // What the workers learn of the include files they read, shared among them.
  TIncludeFiles FIncludeFiles;
  std::unique_ptr<TRecordSink> FSink;  // the output's own sink: its beginning and end
  TOrderedPipeline<TReadJob, TReadResult, TReadWorker> FPipeline;
  TTreeWalk FWalk;
  // Reads the directories ahead of the walk, for a run on several threads.
  std::unique_ptr<TDirectoryWarmer> FWarmer;
  TReadJob FJob;  // the job being gathered
  TReadCounts FCounts;
  int64_t FUnreadableFiles = 0;
  bool FLeftOut = false;
};

// Writes AText to standard output for --help and --version.
int WriteText(const std::string& AText) {
  TBlockOutput Output;
  Output.Bytes() = AText;
  try {
    Output.Flush();
  } catch (const EOutputClosed&) {
  } catch (const EInOutError& AError) {
    Complain(u"standard output", AError.Message());
    return kStatusUsage;
  }
  return kStatusRead;
}

// Reads the contexts of the template APath into AContexts; a template that does not exist yet
// has none. False, having said why, when it cannot be read or is no template.
bool ReadKeptContexts(const std::u16string& APath,
                      std::unordered_map<std::string, std::string>& AContexts) {
  std::u16string Error;
  if (platform::KindOfPath(APath, Error) == platform::TPathKind::pkMissing) return true;
  platform::TInputFile File;
  std::string Bytes;
  if (File.Open(APath, Error)) {
    char Buffer[1 << 16];
    int64_t Got = 0;
    while ((Got = File.Read(Buffer, sizeof Buffer)) > 0)
      Bytes.append(Buffer, static_cast<size_t>(Got));
    if (Got < 0) Error = u"it could not be read";
  }
  if (!Error.empty()) {
    Complain(APath, TrimSystemMessage(Error));
    return false;
  }
  size_t Line = 0;
  if (ReadTemplateContexts(Bytes, AContexts, Line)) return true;
  Complain(APath, u"not a gettext template (line " + IntToStr(static_cast<long long>(Line)) +
                      u" is not what a template holds)");
  return false;
}

// A run by ASettings, its output in ASettings.OutputFile when one is named: the file is
// replaced only when the run ends with status 0, and stays as it was otherwise.
int RunToOutput(const TExportSettings& ASettings) {
  std::u16string Error;
  if (!ASettings.OutputFile.empty() && !platform::SendOutputBeside(ASettings.OutputFile, Error)) {
    Complain(ASettings.OutputFile, TrimSystemMessage(Error));
    return kStatusUsage;
  }
  int Status = kStatusUsage;
  try {
    const size_t Jobs = JobBound(ASettings.Threads);
    Status = TExportRun(ASettings, Jobs).Run();
  } catch (const std::bad_alloc&) {
    Complain(u"out of memory");
  } catch (const std::system_error& AError) {
    Complain(u"cannot start the threads: " + Widen(AError.what()));
  }
  if (ASettings.OutputFile.empty()) return Status;
  if (Status != kStatusRead) {
    platform::DropOutput();
  } else if (!platform::KeepOutput(Error)) {
    Complain(ASettings.OutputFile, TrimSystemMessage(Error));
    Status = kStatusUsage;
  }
  return Status;
}

}  // namespace

int RunExport(const std::vector<std::u16string>& AArguments) {
  TCommand Command = ParseCommandLine(AArguments, platform::PathRules().Separator);
  switch (Command.Kind) {
    case TCommandKind::ckHelp:
    case TCommandKind::ckVersion:
      return WriteText(Command.Text);
    case TCommandKind::ckUsageError:
      Complain(Widen(Command.Text) + u" (see --help)");
      return kStatusUsage;
    case TCommandKind::ckRun:
      break;
  }
  TExportSettings& Settings = Command.Settings;
  if (!Settings.UpdateFile.empty() && !ReadKeptContexts(Settings.UpdateFile, Settings.KeptContexts))
    return kStatusUsage;
  platform::OnInterrupt(RequestStop);
  if (Settings.Threads > 1) {
    platform::KeepMemoryForThreads();
    // Every open file is kept here, for the process's life.
    static THeldFileSet Held;
    platform::ShareLocksAmong(&Held);
  }
  return RunToOutput(Settings);
}
