// TreeWalk: the walk of the export over one directory PATH.
//
// Depth first, the entries of each directory sorted by name in the system's order (bytes on
// POSIX, UTF-16 units on Windows), so that two runs over the same tree visit the same files in
// the same order on every file system. It reads the files whose extension the settings name
// and leaves out what their globs match; links to directories are followed only when the
// settings say so, and no directory is entered that is already being walked: one on the
// walk's path, or one that holds the PATH (which would lead back into the tree). A
// directory that cannot be read is reported and passed over, and the walk goes on. A FIFO, a
// socket or a device (or a link to one) is never opened, so that none can hang or flood a
// run. With more than one PATH, a file that an earlier PATH reached is passed over: each is
// read once, at its first place.
//
// A file is handed on with the directory it is in, held open: whoever reads it later (a worker
// of the parallel stage) opens it from there, as the walk would, however deep the tree, and
// the directory stays open for as long as anyone holds it. Stop ends a walk at the next entry.

#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ExportSettings.h"
#include "Platform.h"

/// What the walks have passed over, and why.
struct TWalkCounts {
  int64_t Directories = 0;          ///< directories read
  int64_t ExcludedFiles = 0;        ///< files a glob matched
  int64_t ExcludedDirectories = 0;  ///< directories a glob matched
  int64_t OtherFiles = 0;           ///< files of other extensions
  int64_t LinksNotFollowed = 0;     ///< links to directories, without --follow
  int64_t Loops = 0;                ///< directories already on the walk's path
  int64_t UnreadableDirectories = 0;
  int64_t SpecialFiles = 0;  ///< FIFOs, sockets and devices named like sources, never opened
};

/// A directory the walk has open, shared with those that read its files later.
using TSharedDirectory = std::shared_ptr<const platform::TDirectory>;

/// Called for every file the walk reads: the directory it is in, its name there as the
/// enumeration returned it, and its path as shown (the PATH and the path below).
using TExportFileProc = std::function<void(
    const TSharedDirectory& ADirectory, const std::u16string& AName, const std::u16string& APath)>;
/// Called for every directory that cannot be read, with its path and the system's reason.
using TWalkErrorProc =
    std::function<void(const std::u16string& APath, const std::u16string& AReason)>;

/// True for the entries that name the directory itself and its parent.
bool IsNavigation(std::u16string_view AName);

/// True when a glob of ASettings leaves out the entry AName, whose path below the walk's PATH
/// is ARelative (names separated by '/', none at the end), a directory when ADirectory.
bool ExcludedBy(const TExportSettings& ASettings, std::u16string_view AName,
                std::u16string_view ARelative, bool ADirectory);

/// True when the file AName ends in a dot and one of the extensions ASettings reads, in any
/// letter case; an extension may hold dots of its own (tar.gz).
bool WantedExtension(const TExportSettings& ASettings, const std::u16string& AName);

/// The directory APath as the walk shows it at the start of the paths below it: with a
/// separator at its end.
std::u16string WalkTop(const std::u16string& APath);

/// Walks directory PATHs for the export.
class TTreeWalk {
 public:
  /// A walk by ASettings that calls AOnFile for each file and AOnError for each failure.
  TTreeWalk(const TExportSettings& ASettings, TExportFileProc AOnFile, TWalkErrorProc AOnError);

  /// Walks the directory APath, as given, unless the walk was stopped: the run's next PATH.
  void Walk(const std::u16string& APath);
  /// Takes the file APath as the run's next PATH: true when an earlier PATH reached the same
  /// file, which is then passed over. Files are told apart by their identities only in a run
  /// of more than one PATH; in one alone every file is read as the walk meets it.
  bool ReachedBefore(const std::u16string& APath);
  /// Ends the walk at the next entry, and every later Walk at once.
  void Stop() { FStopped = true; }
  /// True once Stop was called.
  bool Stopped() const { return FStopped; }
  /// What the walks have passed over so far.
  const TWalkCounts& Counts() const { return FCounts; }

 private:
  /// A directory being walked.
  struct TLevel {
    std::vector<platform::TSearchRec> Entries;  // sorted
    size_t Next = 0;
    size_t PathLength = 0;
    size_t RelativeLength = 0;
    bool IdKnown = false;
    platform::TDirectoryId Id;
  };

  /// Reads the entries of FCurrent into ALevel, sorted; false, reporting the directory as
  /// AShown, when it cannot.
  bool List(TLevel& ALevel, const std::u16string& AShown);
  /// Handles the entry AEntry of the innermost level.
  void Visit(const platform::TSearchRec& AEntry);
  /// Enters the subdirectory AEntry, at FPath; false when it is not entered.
  bool Enter(const platform::TSearchRec& AEntry);
  /// Leaves the innermost level.
  void Leave();
  /// True when a glob leaves out AEntry, at FRelative.
  bool Excluded(const platform::TSearchRec& AEntry, bool ADirectory) const;
  /// True when an earlier PATH reached the file AName of FCurrent.
  bool ReachedEarlier(const std::u16string& AName);
  /// True when an earlier PATH reached the file AId; otherwise notes that this one did.
  bool ReachedEarlier(const platform::TDirectoryId& AId);

  const TExportSettings& FSettings;
  TExportFileProc FOnFile;
  TWalkErrorProc FOnError;
  TWalkCounts FCounts;
  char16_t FSeparator;
  std::u16string FPath;      // the innermost directory as shown, ending in a separator
  std::u16string FRelative;  // the same below the PATH, names separated by '/'
  std::vector<TLevel> FLevels;
  std::shared_ptr<platform::TDirectory> FCurrent;  // the innermost directory, open
  bool FStopped = false;
  std::multiset<platform::TDirectoryId> FOnPath;  // the known identities of the levels
  std::set<platform::TDirectoryId> FHolders;      // those of the directories above the PATH
  // With more than one PATH, the identity of each file read and the first PATH that reached it,
  // counted from 1.
  bool FAskIdentities;
  size_t FPathNumber = 0;
  std::map<platform::TDirectoryId, size_t> FReached;
};
