// HeldFiles: the files that the export's workers hold open, so that two of them reading one
// file at once (a file reached twice, by two PATHs or a link) do not find it locked by each
// other, as one thread reading it twice in turn never does.

#pragma once

#include <condition_variable>
#include <mutex>
#include <set>

#include "Platform.h"

/// The identities of the files open in the process, shared by its threads.
class THeldFileSet final : public platform::THeldFiles {
 public:
  /// Keeps AId as held open.
  void Add(const platform::TDirectoryId& AId) override;
  /// Forgets one hold of AId and wakes those waiting for it.
  void Remove(const platform::TDirectoryId& AId) override;
  /// Waits while AId is held; true when it was.
  bool AwaitRelease(const platform::TDirectoryId& AId) override;

 private:
  std::mutex FLock;
  std::condition_variable FReleased;
  std::multiset<platform::TDirectoryId> FHeld;
};
