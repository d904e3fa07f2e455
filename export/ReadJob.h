// ReadJob: the work of the export's parallel stage, kept apart from the writer's step.
//
// The walk hands out a job of a few files in its order; a worker reads, decodes and scans
// them with a reader, a sink and a buffer of its own and gives back their records as bytes,
// with their errors and counts. The writer then only puts the bytes out, reports the errors
// and adds the counts, one job after another in the jobs' order, so that the output is the
// output of one thread whatever the number of workers; a worker that holds many records of a
// job that is next to be written puts them out itself, in the writer's place, through the
// write ahead its job's context allows, and with one worker its sink writes to the output
// directly. A directory the walk cannot read is an item of a job too, so its message keeps its
// place among the files' messages. What spans files is the run's too: its group numbers
// (TRunGroups), filled into each job's bytes as they are appended, and, for a catalogue, the
// entries, to which the writer adds each file's constants.

#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BlockOutput.h"
#include "Constants.h"
#include "ExportSettings.h"
#include "ExportWalk.h"
#include "GroupNumbers.h"
#include "LiteralReader.h"
#include "Pipeline.h"
#include "RecordSink.h"

/// A sink of ASettings' format that writes to AOutput.
std::unique_ptr<TRecordSink> MakeSink(const TExportSettings& ASettings, TBlockOutput& AOutput);

/// What an item of a job is.
enum class TReadItemKind {
  rkFile,   ///< a file to read
  rkStdIn,  ///< standard input, read as one file shown as the item's Shown
  rkError,  ///< something the walk could not read, reported in its place
};

/// One thing of a job, in the walk's order.
struct TReadItem {
  /// A file, or an error.
  TReadItemKind Kind = TReadItemKind::rkFile;
  /// The directory the file is in, held open until the job is done; null for a file given by
  /// its path.
  TSharedDirectory Directory;
  /// The file's name in Directory, or its path when there is no directory.
  std::u16string Name;
  /// The path as records and messages show it.
  std::u16string Shown;
  /// For an error, the system's reason.
  std::u16string Reason;
};

/// A job: a few files in a row, and the walk's errors among them.
struct TReadJob {
  /// Its items in the walk's order.
  std::vector<TReadItem> Items;
  /// How many of them are files.
  size_t Files = 0;
};

/// One line for standard error: a path and why it was left out.
struct TReadError {
  /// The path as shown.
  std::u16string Path;
  /// The reason.
  std::u16string Reason;
  /// True for a file that could not be read; false for a directory or a PATH.
  bool File = false;
};

/// A file's string constants, for the catalogue, which only the writer adds them to.
struct TFileConstants {
  /// The file as its records show it.
  TSourceFile File;
  /// Its constants in source order.
  TConstants Constants;
};

/// What a worker made of a job, for the writer.
struct TReadResult {
  /// The records of its files, formatted, but for their groups' numbers.
  std::string Bytes;
  /// Where the groups' numbers go in Bytes, as TRunGroups fills them.
  THeldPlaces Places;
  /// The errors, in order.
  std::vector<TReadError> Errors;
  /// What its files added to the counts.
  TReadCounts Counts;
  /// For a catalogue, each file's constants in order; empty for the other formats.
  std::vector<TFileConstants> Constants;
};

/// How many files a job holds at most: enough that a job outlasts the turns at the stage's
/// lock, few enough that the workers stay busy to the end.
inline constexpr size_t kFilesPerJob = 16;

/// A worker's sink for a catalogue: it keeps each file's constants for the writer.
class TConstantsKeeper final : public TRecordSink {
 public:
  /// Nothing comes before the first file.
  void Begin() override {}
  /// The catalogue is made of the files' constants.
  bool TakesConstants() const override { return true; }
  /// Keeps AFile's constants in the result being made.
  void Constants(const TSourceFile& AFile, TConstants& AConstants) override {
    Into->push_back({AFile, std::move(AConstants)});
  }
  /// A catalogue has no records.
  void Write(const TLiteralRecord& ARecord) override { (void)ARecord; }
  /// Nothing comes after the last file.
  void End() override {}

  /// Where the constants go: the result of the job being read.
  std::vector<TFileConstants>* Into = nullptr;
};

/// The workers' turns at memory. Workers read their files side by side, but one whose file
/// did not fit in memory reads it again alone, once the others are done with the files they
/// are reading: whether a file fits then does not depend on what else was read at the time,
/// so a run leaves out the same files whatever its number of threads.
class TMemoryTurns {
 public:
  /// Before a file is read: waits while a worker reads alone or waits to.
  void Enter();
  /// After the file.
  void Leave();
  /// For a worker that has left: waits until no other worker reads, and reads alone.
  void BeginAlone();
  /// The worker reading alone is done.
  void EndAlone();

  /// A result holds ABytes of records that wait for the writer.
  void Hold(size_t ABytes);
  /// The writer put ABytes of them out.
  void Release(size_t ABytes);
  /// For the walk: waits while the results that wait for the writer hold more than ABudget
  /// bytes, until AStopping says the run stops. The writer, one thread, then sets the pace,
  /// and what waits for it stays bounded however large the tree.
  template <typename TStopping>
  void WaitForRoom(size_t ABudget, const TStopping& AStopping) {
    std::unique_lock Lock(FLock);
    while (FHeld > ABudget && !AStopping())
      FChanged.wait_for(Lock, std::chrono::milliseconds(20));
  }

 private:
  std::mutex FLock;
  std::condition_variable FChanged;
  unsigned FReading = 0;  // workers reading a file
  unsigned FWaiting = 0;  // workers waiting to read alone
  bool FAlone = false;    // a worker reads alone
  size_t FHeld = 0;       // the bytes of results that wait for the writer
};

/// One worker's state: a reader, a sink and a buffer that no other worker touches.
class TReadWorker final : private THeldWatcher {
 public:
  /// A worker by ASettings. Given ADirect, the run's output, its sink writes there as it reads
  /// (for a run with one worker, whose jobs are written as soon as they are done), and the
  /// results hold no bytes; otherwise each result holds its job's records, but for those put
  /// out ahead through AAheadTo, the run's output and numbers, once kAheadBytes of them were
  /// held and the job's context allowed it. AIncludeFiles is what the run's workers share of
  /// the include files they read. ATurns, for a run of several workers, are their turns at
  /// memory.
  explicit TReadWorker(const TExportSettings& ASettings, TBlockOutput* ADirect = nullptr,
                       TRunGroups* AAheadTo = nullptr, TIncludeFiles* AIncludeFiles = nullptr,
                       TMemoryTurns* ATurns = nullptr);

  /// The records a worker holds before it tries to put them out ahead, and the more it holds
  /// before each further try.
  static constexpr size_t kAheadBytes = 4 << 20;

  /// Reads the files of AJob into AResult, which it replaces whole; its records may go out
  /// ahead as AContext allows.
  void Work(const TReadJob& AJob, TReadResult& AResult, TJobContext& AContext);

 private:
  /// The records held reached the watch: out ahead if the job's place allows it now.
  void HeldGrew(TBlockOutput& AHeld) override;
  /// Reads the file of AItem and writes its records; false with the reason in AError.
  bool ExportItem(const TReadItem& AItem, std::u16string& AError);
  /// ExportItem, once.
  bool ExportOnce(const TReadItem& AItem, std::u16string& AError);

  TBlockOutput FBuffer{TOutputMode::omHold};
  bool FDirect;                         // the sink writes to the run's output
  TRunGroups* FAheadTo;                 // where records put out ahead go
  TJobContext* FJob = nullptr;          // the job being read, while Work runs
  TConstantsKeeper* FKeeper = nullptr;  // the sink, for a catalogue
  std::unique_ptr<TRecordSink> FSink;
  TLiteralReader FReader;
  TMemoryTurns* FTurns;
};
