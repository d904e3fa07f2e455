// DirectoryWarmer: reading a tree's directories ahead of the walk.

#include "DirectoryWarmer.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <utility>

TDirectoryWarmer::TDirectoryWarmer(TWalkRules ARules, unsigned AThreads)
    : FRules(std::move(ARules)),
      FThreadCount(AThreads),
      FSeparator(platform::PathRules().Separator) {}

TDirectoryWarmer::~TDirectoryWarmer() {
  Stop();
}

void TDirectoryWarmer::Start(const std::u16string& APath) {
  Stop();
  FStopping = false;
  FRead.clear();
  FReadCount = 0;
  // As the walk enters none of the directories that hold the top, the warmer reads none.
  platform::TDirectory Top;
  std::u16string Error;
  if (Top.Open(APath, Error))
    for (platform::TDirectoryId& Id : Top.HolderIdentities())
      FRead.insert(std::move(Id));
  {
    std::lock_guard Lock(FLargeLock);
    FLarge.clear();
    FAnyLarge = false;
  }
  FPending.push_back({APath, {}});
  // Reading ahead is a help, not a need: threads that cannot be had are done without.
  try {
    for (unsigned I = 0; I < FThreadCount; ++I)
      FThreads.emplace_back([this] { Run(); });
  } catch (const std::system_error&) {
  }
}

void TDirectoryWarmer::Stop() {
  {
    std::lock_guard Lock(FLock);
    // Set under FLock, so a thread that has just tested the wait condition cannot go to sleep and
    // miss the notification. A thread inside Read finishes that directory before it sees the flag.
    FStopping = true;
    FPending.clear();
  }
  FChanged.notify_all();
  for (std::thread& Thread : FThreads)
    Thread.join();
  FThreads.clear();
}

size_t TDirectoryWarmer::Wait() {
  // FStopping stays unset here, so the threads leave only when the tree is exhausted. Once they
  // are joined, FReadCount can be read without the lock.
  for (std::thread& Thread : FThreads)
    Thread.join();
  FThreads.clear();
  return FReadCount;
}

void TDirectoryWarmer::Run() {
  std::unique_lock Lock(FLock);
  for (;;) {
    // Done when nothing is left to read and no one reads what could add more.
    FChanged.wait(Lock, [this] { return FStopping || !FPending.empty() || FBusy == 0; });
    if (FStopping || FPending.empty()) break;
    const TPending Directory = std::move(FPending.back());
    FPending.pop_back();
    ++FBusy;
    Lock.unlock();
    // Reading ahead is a help, not a need: where memory runs out, the walk reads the
    // directory in its turn.
    std::vector<TPending> Found;
    try {
      Found = Read(Directory);
    } catch (const std::bad_alloc&) {
      Found.clear();
    }
    Lock.lock();
    --FBusy;
    try {
      if (!FStopping) std::move(Found.begin(), Found.end(), std::back_inserter(FPending));
    } catch (const std::bad_alloc&) {
    }
    FChanged.notify_all();
  }
  FChanged.notify_all();
}

std::vector<TDirectoryWarmer::TPending> TDirectoryWarmer::Read(const TPending& ADirectory) {
  std::vector<TPending> Found;
  platform::TDirectory Directory;
  std::u16string Error;
  if (!Directory.Open(ADirectory.Path, Error) || Seen(Directory)) return Found;
  platform::TDirectoryEnum Enum;
  if (!Enum.Open(Directory, Error)) return Found;
  std::vector<std::u16string> Names;
  platform::TSearchRec Entry;
  while (Enum.Next(Entry)) {
    if (IsNavigation(Entry.Name)) continue;
    if ((Entry.Attr & platform::faDirectory) == 0) {
      NoteSize(Directory, ADirectory, Entry.Name);
    } else if (FRules.Recursive && !FRules.PassesOverLink(Entry) &&
               !FRules.Excludes(Entry.Name, ADirectory.Relative + Entry.Name, true)) {
      Names.push_back(std::move(Entry.Name));
    }
  }
  // Last by name first: taken from the back, the first is read first, as the walk reads it.
  std::sort(Names.begin(), Names.end(), [](const std::u16string& A, const std::u16string& B) {
    return platform::NameBefore(B, A);
  });
  for (const std::u16string& Name : Names)
    Found.push_back({ADirectory.Path + Name + FSeparator, ADirectory.Relative + Name + u'/'});
  return Found;
}

void TDirectoryWarmer::NoteSize(const platform::TDirectory& ADirectory, const TPending& AFrom,
                                const std::u16string& AName) {
  if (!FRules.WantsFile(AName) || FRules.Excludes(AName, AFrom.Relative + AName, false) ||
      ADirectory.FileSize(AName) < kLargeFile)
    return;
  std::lock_guard Lock(FLargeLock);
  FLarge.insert(AFrom.Path + AName);
  FAnyLarge = true;
}

bool TDirectoryWarmer::IsLarge(const std::u16string& APath) {
  // The atomic flag spares callers the lock while nothing large is known. It is set after the
  // insert, so a false read during one merely misses a hint.
  if (!FAnyLarge) return false;
  std::lock_guard Lock(FLargeLock);
  return FLarge.count(APath) != 0;
}

bool TDirectoryWarmer::Seen(const platform::TDirectory& ADirectory) {
  platform::TDirectoryId Id;
  const bool Known = ADirectory.Identity(Id);
  std::lock_guard Lock(FLock);
  // At 65,536 directories every further one is reported as seen, which ends the descent. A
  // directory whose identity is unknown is counted but cannot be recognised again, so this bound
  // also ends a loop through such directories.
  if (FReadCount == kMaxDirectories) return true;
  ++FReadCount;
  return Known && !FRead.insert(std::move(Id)).second;
}
