// ExportWalk: the walk of the export over one directory PATH.
//
// The core walk (src/TreeWalk.h) by the export's rules: depth first, the entries of each
// directory sorted by name in the system's order (bytes on POSIX, UTF-16 units on Windows), so
// that two runs over the same tree visit the same files in the same order on every file
// system. It reads the files whose extension the settings name and leaves out what their globs
// match; links to directories are followed only when the settings say so, and no directory is
// entered that is already being walked: one on the walk's path, or one that holds the PATH
// (which would lead back into the tree). A directory that cannot be read is reported and
// passed over, and the walk goes on. A FIFO, a socket or a device (or a link to one) is never
// opened, so that none can hang or flood a run. With more than one PATH, a file that an
// earlier PATH reached is passed over: each is read once, at its first place.
//
// A file is handed on with the directory it is in, held open: whoever reads it later (a worker
// of the parallel stage) opens it from there, as the walk would, however deep the tree, and
// the directory stays open for as long as anyone holds it. Stop ends a walk at the next entry.

#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "ExportSettings.h"
#include "Platform.h"
#include "TreeWalk.h"

/// Called for every file the walk reads: the directory it is in, its name there as the
/// enumeration returned it, and its path as shown (the PATH and the path below).
using TExportFileProc = std::function<void(
    const TSharedDirectory& ADirectory, const std::u16string& AName, const std::u16string& APath)>;

/// True when a glob of ASettings leaves out the entry AName, whose path below the walk's PATH
/// is ARelative (names separated by '/', none at the end), a directory when ADirectory.
bool ExcludedBy(const TExportSettings& ASettings, std::u16string_view AName,
                std::u16string_view ARelative, bool ADirectory);

/// The rules of the export's walks by ASettings: sorted by name, links followed only with
/// Follow, the settings' extensions and globs, FIFOs, sockets and devices passed over,
/// unreadable directories reported. They refer to the globs of ASettings, which must outlive
/// them.
TWalkRules ExportWalkRules(const TExportSettings& ASettings);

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
  void Stop() { FWalk.Stop(); }
  /// True once Stop was called.
  bool Stopped() const { return FWalk.Stopped(); }
  /// What the walks have passed over so far.
  const TWalkCounts& Counts() const { return FWalk.Counts(); }
  /// The rules the walks go by.
  const TWalkRules& Rules() const { return FWalk.Rules(); }

 private:
  /// Hands on the file AEntry of ADirectory, shown in APath, unless an earlier PATH reached it.
  void Found(const TSharedDirectory& ADirectory, const std::u16string& APath,
             const platform::TSearchRec& AEntry);
  /// True when an earlier PATH reached the file AId; otherwise notes that this one did.
  bool ReachedEarlier(const platform::TDirectoryId& AId);

  TExportFileProc FOnFile;
  TWalkErrorProc FOnError;
  TDirectoryWalk FWalk;
  // With more than one PATH, the identity of each file read and the first PATH that reached it,
  // counted from 1.
  bool FAskIdentities;
  size_t FPathNumber = 0;
  std::map<platform::TDirectoryId, size_t> FReached;
};
