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
#include "ExportWalk.h"
#include "GroupNumbers.h"
#include "Includes.h"
#include "LiteralReader.h"
#include "Options.h"
#include "Pipeline.h"
#include "Platform.h"
#include "PoTemplate.h"
#include "ReadJob.h"
#include "Strg.h"
#include "Utf8.h"

namespace {

constexpr int kStatusRead = 0;
constexpr int kStatusLeftOut = 1;
constexpr int kStatusUsage = 2;

// Writes "quarrin-export: AText" as one line on standard error.
void Complain(std::u16string_view AText) {
  std::u16string Line = u"quarrin-export: ";
  Line += AText;
  Line += platform::LineEnd();
  platform::WriteStdErr(platform::EncodeErrorReport(Line));
}

// APath with its control characters escaped as JSON escapes them (a line break as \n), so
// that an error stays on its one line whatever the name holds.
std::u16string EscapedPath(std::u16string_view APath) {
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  std::u16string Text;
  for (const char16_t Ch : APath) {
    if (Ch >= 0x20 && Ch != 0x7F) {
      Text += Ch;
      continue;
    }
    const std::u16string_view Short = Ch == u'\n'   ? u"\\n"
                                      : Ch == u'\r' ? u"\\r"
                                      : Ch == u'\t' ? u"\\t"
                                      : Ch == u'\b' ? u"\\b"
                                      : Ch == u'\f' ? u"\\f"
                                                    : u"";
    if (!Short.empty()) {
      Text += Short;
    } else {
      Text += u"\\u00";
      Text += kHex[Ch >> 4];
      Text += kHex[Ch & 15];
    }
  }
  return Text;
}

void Complain(std::u16string_view APath, std::u16string_view AReason) {
  std::u16string Text = EscapedPath(APath);
  Text += u": ";
  Text += AReason;
  Complain(Text);
}

std::u16string Widen(const std::string& AText) {
  return DecodeUtf8(AText, TInvalidBytes::Replace);
}

// ACount and the noun for it, one or more: "1 file", "2 files".
std::string Counted(int64_t ACount, const char* AOne, const char* AMore) {
  return std::to_string(ACount) + " " + (ACount == 1 ? AOne : AMore);
}

// The summary of --stats.
void WriteStats(const TReadCounts& ARead, const TWalkCounts& AWalk, int64_t AUnreadableFiles,
                double ASeconds) {
  char Seconds[32];
  std::snprintf(Seconds, sizeof Seconds, "%.3f s", ASeconds);
  const std::string Text =
      Counted(ARead.Files, "file", "files") + " read, " +
      Counted(AWalk.Directories, "directory", "directories") +
      " read; left out: " + Counted(AWalk.ExcludedFiles, "file", "files") + " and " +
      Counted(AWalk.ExcludedDirectories, "directory", "directories") + " excluded, " +
      Counted(AWalk.OtherFiles, "file", "files") + " of other extensions, " +
      Counted(AWalk.LinksNotFollowed, "link", "links") + " to directories not followed, " +
      Counted(AWalk.Loops, "directory", "directories") + " already on the path, " +
      Counted(AWalk.SpecialFiles, "special file", "special files") +
      " (FIFOs, sockets, devices), " + Counted(AUnreadableFiles, "file", "files") + " and " +
      Counted(AWalk.UnreadableDirectories, "directory", "directories") + " unreadable; " +
      Counted(ARead.Literals, "literal", "literals") + ", " + std::to_string(ARead.OpenLiterals) +
      " of them left open; " + Counted(ARead.Bytes, "byte", "bytes") + "; " + Seconds;
  Complain(Widen(Text));
}

// The jobs handed out and not yet written, per worker: enough that the walk runs far enough
// ahead for a large file near the end of the tree to start while the workers still have much
// else to do (at eight, the walk waited at the bound for a third of a run over the Free Pascal
// tree and its largest files started last), few enough that the results held behind a long
// file stay a small part of the output.
constexpr size_t kJobsPerWorker = 32;

// The most room a result keeps for the next job once it is written: as much as a worker holds
// before it tries to put records out ahead; a job of sixteen ordinary files takes far less.
constexpr size_t kKeptResultBytes = size_t{4} << 20;

// The records done and waiting for the writer, per worker, past which the walk waits: the
// writer is the one thread that puts every record out, and beyond that the workers would only
// pile up what it has yet to write.
constexpr size_t kHeldPerWorker = size_t{8} << 20;

// What a run holds open besides the directories of its jobs and each worker's file: the
// standard streams, the walk's directories, those of the threads that read ahead of it, and
// what the system's libraries open.
constexpr size_t kOtherDescriptors = 64;

// What a run needs whatever its limit: the standard streams, the walk's directory and the one
// it steps to, and room for what the system's libraries, the output file and a list open.
constexpr size_t kLeastDescriptors = 3 + 2 + 6;

// What each worker holds open at once: the file it reads, and an include file's or a path
// looked up.
constexpr size_t kWorkerDescriptors = 2;

// How a run spends the files and directories it may hold open at once.
struct TDescriptorPlan {
  unsigned Threads = 1;          // the workers
  size_t Jobs = 1;               // the jobs handed out and not yet written
  size_t DirectoriesPerJob = 0;  // the directories each job may hold open (its files' own)
  bool ReadAhead = true;         // whether threads read the directories ahead of the walk
};

// The plan for AThreads workers. Each file of a job holds its directory open until the job is
// written, so the jobs are as many as the process may hold directories open for, up to
// kJobsPerWorker each; under a low limit fewer workers run, no thread reads ahead, and a job
// is handed out once it holds as many directories as it may: a run never fails to open what
// it would open with no limit, and gives the same output.
TDescriptorPlan PlanDescriptors(unsigned AThreads) {
  TDescriptorPlan Plan;
  Plan.Threads = AThreads;
  Plan.DirectoriesPerJob = kFilesPerJob;
  const size_t Others = kOtherDescriptors + AThreads;
  const size_t Wanted = AThreads <= 1 ? 1 : kJobsPerWorker * AThreads;
  const size_t Allowed = platform::ReserveDescriptors(Others + Wanted * kFilesPerJob);
  if (Allowed == SIZE_MAX) {
    Plan.Jobs = Wanted;
    return Plan;
  }
  if (Allowed > Others + 2 * kFilesPerJob) {
    Plan.Jobs = std::max<size_t>(1, std::min(Wanted, (Allowed - Others) / kFilesPerJob - 1));
    return Plan;
  }
  // Too few for the threads that read ahead and for full jobs.
  Plan.ReadAhead = false;
  const size_t ForWorkers =
      Allowed > kLeastDescriptors + 2 ? (Allowed - kLeastDescriptors - 2) / kWorkerDescriptors : 1;
  Plan.Threads = static_cast<unsigned>(std::clamp<size_t>(ForWorkers, 1, AThreads));
  const size_t Used = kLeastDescriptors + Plan.Threads * kWorkerDescriptors;
  const size_t ForJobs = Allowed > Used ? Allowed - Used : 0;
  Plan.Jobs = 1;
  // The job handed out and the one being gathered.
  Plan.DirectoriesPerJob = std::clamp<size_t>(ForJobs / 2, 1, kFilesPerJob);
  return Plan;
}

// One run over the PATHs of ASettings. The walk hands its files out as jobs to the workers of
// the parallel stage, which read them; the writer's step puts each job's records out with the
// run's group numbers (TRunGroups), adds its files' constants to a catalogue, reports its errors
// and adds its counts, in the jobs' order.
class TExportRun {
 public:
  // A run by ASettings as APlan spends its descriptors.
  TExportRun(const TExportSettings& ASettings, const TDescriptorPlan& APlan)
      : FSettings(ASettings),
        FDirectoriesPerJob(APlan.DirectoriesPerJob),
        FSink(MakeSink(ASettings, FOutput)),
        FPipeline(
            ASettings.Threads, APlan.Jobs,
            // One worker writes each job as it is done: its records go out as they are
            // read, rather than a large file's records being held whole first.
            // Several put out a large file's records ahead, once everything before it is out.
            [this, &ASettings] {
              if (ASettings.Threads == 1)
                return std::make_unique<TReadWorker>(ASettings, &FOutput, nullptr, &FIncludeFiles);
              return std::make_unique<TReadWorker>(ASettings, nullptr, &FRunGroups, &FIncludeFiles,
                                                   &FMemoryTurns);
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
        FWarmer(ASettings.Threads > 1 && APlan.ReadAhead
                    ? std::make_unique<TDirectoryWarmer>(
                          FWalk.Rules(), std::min(ASettings.Threads, TDirectoryWarmer::kThreads))
                    : nullptr) {}

  // The exit status of the run.
  int Run() {
    const auto Start = std::chrono::steady_clock::now();
    try {
      FSink->Begin();
      for (const std::u16string& Path : FSettings.Paths)
        if (!FWalk.Stopped()) ReadPath(Path);
      if (!FWalk.Stopped()) SubmitJob();
      const bool Whole = FPipeline.Finish();
      // Interrupted: what was written is whole records; they go out, and nothing more.
      if (!Whole) {
        FOutput.Flush();
        return platform::InterruptStatus();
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
    if (FMissingPath) return kStatusUsage;
    return FLeftOut ? kStatusLeftOut : kStatusRead;
  }

 private:
  void ReadPath(const std::u16string& APath) {
    if (APath == u"-") {
      FJob.Items.push_back({TReadItemKind::rkStdIn, nullptr, {}, FSettings.StdinName, {}});
      if (++FJob.Files == kFilesPerJob) SubmitJob();
      return;
    }
    std::u16string Error;
    switch (platform::KindOfPath(APath, Error)) {
      case platform::TPathKind::pkDirectory:
        if (FWarmer) FWarmer->Start(WalkTop(APath));
        FWalk.Walk(APath);
        if (FWarmer) FWarmer->Stop();
        break;
      case platform::TPathKind::pkFile:
        // A file that an earlier PATH reached is read once, there.
        if (!FWalk.ReachedBefore(APath)) AddFile(nullptr, APath, APath);
        break;
      case platform::TPathKind::pkMissing:
        // Reported in its place; the other PATHs are read, and the status says a PATH was
        // wrong.
        AddError(APath, u"no such file or directory");
        FMissingPath = true;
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
    // Under a low limit of open files a job holds only so many directories open.
    const bool NewDirectory =
        ADirectory && (FJob.Items.empty() || FJob.Items.back().Directory != ADirectory);
    if (NewDirectory && FJobDirectories == FDirectoriesPerJob) SubmitJob();
    if (NewDirectory) ++FJobDirectories;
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
    FJobDirectories = 0;
    if (FSettings.Threads > 1)
      FMemoryTurns.WaitForRoom(kHeldPerWorker * FSettings.Threads, [this] {
        return ProcessStopFlag().Requested() || FPipeline.Stopped();
      });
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
    for (TFileConstants& File : AResult.Constants)
      FSink->Constants(File.File, File.Constants);
    FCounts += AResult.Counts;
    FRunGroups.Append(AResult.Bytes, AResult.Places);
    FMemoryTurns.Release(AResult.Bytes.size());
    // A large job's room goes back once it is written: kept, each result in flight (and each
    // worker's buffer, which takes a result's room in turn) would grow to the largest job it
    // ever carried, and a run's memory with its tree.
    if (AResult.Bytes.capacity() > kKeptResultBytes) std::string().swap(AResult.Bytes);
    if (AResult.Places.capacity() > kKeptResultBytes / sizeof(THeldPlace))
      THeldPlaces().swap(AResult.Places);
    AResult.Constants.clear();
  }

  const TExportSettings& FSettings;
  size_t FDirectoriesPerJob;   // the directories a job may hold open
  size_t FJobDirectories = 0;  // those the job being gathered holds
  TBlockOutput FOutput;
  // The run's group numbers in the records workers held, as they are appended to FOutput.
  TRunGroups FRunGroups{FOutput};
  // What the workers learn of the include files they read, shared among them.
  TIncludeFiles FIncludeFiles;
  // The workers' turns at memory: a file that did not fit is read again alone.
  TMemoryTurns FMemoryTurns;
  std::unique_ptr<TRecordSink> FSink;  // the output's own sink: its beginning and end
  TOrderedPipeline<TReadJob, TReadResult, TReadWorker> FPipeline;
  TTreeWalk FWalk;
  // Reads the directories ahead of the walk, for a run on several threads.
  std::unique_ptr<TDirectoryWarmer> FWarmer;
  TReadJob FJob;  // the job being gathered
  TReadCounts FCounts;
  int64_t FUnreadableFiles = 0;
  bool FLeftOut = false;
  bool FMissingPath = false;  // a PATH named nothing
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

// Reads the file APath whole into ABytes; false, with the reason in AError, when it cannot.
bool ReadWholeFile(const std::u16string& APath, std::string& ABytes, std::u16string& AError) {
  platform::TInputFile File;
  if (!File.Open(APath, AError)) return false;
  char Buffer[1 << 16];
  int64_t Got = 0;
  while ((Got = File.Read(Buffer, sizeof Buffer)) > 0)
    ABytes.append(Buffer, static_cast<size_t>(Got));
  if (Got == 0) return true;
  AError = u"it could not be read";
  return false;
}

// Appends the paths that ASettings.FilesFrom lists, one a line (or ended by NUL with --null),
// to ASettings.Paths; an empty line names nothing. False, having said why, when the list
// cannot be read.
bool ReadListedPaths(TExportSettings& ASettings) {
  std::string Bytes;
  std::u16string Error;
  const bool FromStdIn = ASettings.FilesFrom == u"-";
  if (FromStdIn) {
    if (std::find(ASettings.Paths.begin(), ASettings.Paths.end(), u"-") != ASettings.Paths.end()) {
      Complain(u"--files-from -: standard input cannot be both the list and a PATH (see --help)");
      return false;
    }
    platform::ReadStandardInput(Bytes, Error);
  } else {
    ReadWholeFile(ASettings.FilesFrom, Bytes, Error);
  }
  if (!Error.empty()) {
    Complain(FromStdIn ? u"standard input" : ASettings.FilesFrom, TrimSystemMessage(Error));
    return false;
  }
  const char End = ASettings.Null ? '\0' : '\n';
  std::string_view Rest(Bytes);
  while (!Rest.empty()) {
    const size_t At = Rest.find(End);
    std::string_view Line = Rest.substr(0, At);
    Rest.remove_prefix(At == std::string_view::npos ? Rest.size() : At + 1);
    // A list written on Windows ends its lines in CR LF; no Windows name ends in CR.
    if (!ASettings.Null && platform::PathRules().Separator == u'\\' && !Line.empty() &&
        Line.back() == '\r')
      Line.remove_suffix(1);
    if (!Line.empty()) ASettings.Paths.push_back(platform::NameOfListed(Line));
  }
  return true;
}

// Keeps the first of the PATHs in APaths that name the same place (the same path, with or
// without a trailing separator or "." parts): a PATH given twice is read once, at its first
// place.
void KeepFirstOfEachPath(std::vector<std::u16string>& APaths) {
  const char16_t Separator = platform::PathRules().Separator;
  std::vector<std::u16string> Seen;
  std::vector<std::u16string> Kept;
  for (std::u16string& Path : APaths) {
    std::u16string Normal = NormalPath(Path, Separator);
    if (Normal.empty()) Normal = u".";
    if (std::find(Seen.begin(), Seen.end(), Normal) != Seen.end()) continue;
    Seen.push_back(std::move(Normal));
    Kept.push_back(std::move(Path));
  }
  APaths.swap(Kept);
}

// Reads the contexts of the template APath into AContexts; a template that does not exist yet
// has none. False, having said why, when it cannot be read or is no template.
bool ReadKeptContexts(const std::u16string& APath,
                      std::unordered_map<std::string, std::string>& AContexts) {
  std::u16string Error;
  if (platform::KindOfPath(APath, Error) == platform::TPathKind::pkMissing) return true;
  std::string Bytes;
  ReadWholeFile(APath, Bytes, Error);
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
int RunToOutput(const TExportSettings& ASettings, const TDescriptorPlan& APlan) {
  std::u16string Error;
  if (!ASettings.OutputFile.empty() && !platform::SendOutputBeside(ASettings.OutputFile, Error)) {
    Complain(ASettings.OutputFile, TrimSystemMessage(Error));
    return kStatusUsage;
  }
  int Status = kStatusUsage;
  try {
    Status = TExportRun(ASettings, APlan).Run();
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
  // The export reads as other readers of sources do: it locks no one out, and no one out of it.
  platform::ReadFilesShared();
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
  if (!Settings.FilesFrom.empty() && !ReadListedPaths(Settings)) return kStatusUsage;
  KeepFirstOfEachPath(Settings.Paths);
  if (!Settings.UpdateFile.empty() && !ReadKeptContexts(Settings.UpdateFile, Settings.KeptContexts))
    return kStatusUsage;
  platform::OnInterrupt(RequestStop);
  const TDescriptorPlan Plan = PlanDescriptors(Settings.Threads);
  Settings.Threads = Plan.Threads;
  if (Settings.Threads > 1) platform::KeepMemoryForThreads();
  return RunToOutput(Settings, Plan);
}
