// DirectoryWarmer: reads the directories of a tree ahead of the walk, on threads of its own.
//
// The walk reads one directory at a time, in its order, and with a cold cache each read waits
// on the disk in turn. The warmer reads the same directories meanwhile, several at once and
// roughly in the walk's order (depth first, each directory's subdirectories by name), so that
// the walk mostly finds them in the system's cache. It only reads: it reports nothing, and what
// the walk does and gives is the same with it or without it. It goes by the walk's own rules
// (ExportWalkRules), and so passes over what the walk passes over: excluded directories, links
// unless the walk follows them, the directories that hold the tree's top; and a directory it
// has read already, which a link or a mount could lead back to. It reads at most
// kMaxDirectories directories of a tree, so that it never outgrows the walk.
//
// It also notes the files the walk will read that are large (kLargeFile bytes or more), by
// their paths as the walk shows them, so that the run can start them as soon as the walk
// hands them out rather than in their turn: the note is a hint, which changes only when the
// work is done, never what is written.

#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "Platform.h"
#include "TreeWalk.h"

/// Reads directories ahead of the walk, on AThreads threads of its own.
class TDirectoryWarmer {
 public:
  /// The threads a run reads ahead with, at most: the reads of the Free Pascal and Lazarus
  /// trees, cold, took no less time with fifteen.
  static constexpr unsigned kThreads = 8;
  /// The directories it reads of one tree at most.
  static constexpr size_t kMaxDirectories = 1 << 16;
  /// The size from which a file counts as large: about three jobs of files of the usual size.
  static constexpr int64_t kLargeFile = 1 << 20;

  /// A warmer by the walk's rules ARules (those of the run's walk, ExportWalkRules) with
  /// AThreads threads, which starts none yet.
  TDirectoryWarmer(TWalkRules ARules, unsigned AThreads);
  TDirectoryWarmer(const TDirectoryWarmer&) = delete;
  TDirectoryWarmer& operator=(const TDirectoryWarmer&) = delete;
  /// Stops, as Stop does.
  ~TDirectoryWarmer();

  /// Starts reading the tree of the directory APath, as the walk shows it (WalkTop), after
  /// stopping what it read before. The directories that hold it are never read.
  void Start(const std::u16string& APath);
  /// Ends the reading and waits for its threads.
  void Stop();
  /// Waits until the tree is read, and returns how many directories were read.
  size_t Wait();
  /// True when the file APath, as the walk shows it, was found to be large. Any thread may ask.
  bool IsLarge(const std::u16string& APath);

 private:
  /// A directory to read: its path as the walk builds it, and below the tree's top with '/'.
  struct TPending {
    std::u16string Path;
    std::u16string Relative;
  };

  /// One thread's loop: takes the latest directory found, reads it, and adds its
  /// subdirectories, until there is none left or it is stopped.
  void Run();
  /// Reads ADirectory and returns its subdirectories still to read, last by name first.
  std::vector<TPending> Read(const TPending& ADirectory);
  /// True once ADirectory is read already (or holds the tree), or too many are; else notes it
  /// as read.
  bool Seen(const platform::TDirectory& ADirectory);
  /// Notes the file AName of the directory ADirectory (read as AFrom) when it is large.
  void NoteSize(const platform::TDirectory& ADirectory, const TPending& AFrom,
                const std::u16string& AName);

  const TWalkRules FRules;
  const unsigned FThreadCount;
  char16_t FSeparator;
  std::mutex FLock;
  std::condition_variable FChanged;
  std::vector<TPending> FPending;  // the next to read at the back
  unsigned FBusy = 0;              // threads reading a directory
  bool FStopping = false;
  std::set<platform::TDirectoryId> FRead;  // the identities of those read, and of the holders
  size_t FReadCount = 0;                   // the directories read, identities known or not
  std::vector<std::thread> FThreads;
  std::mutex FLargeLock;
  std::unordered_set<std::u16string> FLarge;  // the large files found, by path
  std::atomic<bool> FAnyLarge = false;        // FLarge is not empty
};
