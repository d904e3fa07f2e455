// HeldFiles: the set of files the workers hold open.

#include "HeldFiles.h"

void THeldFileSet::Add(const platform::TDirectoryId& AId) {
  std::lock_guard Lock(FLock);
  FHeld.insert(AId);
}

void THeldFileSet::Remove(const platform::TDirectoryId& AId) {
  {
    std::lock_guard Lock(FLock);
    const auto Found = FHeld.find(AId);
    if (Found != FHeld.end()) FHeld.erase(Found);
  }
  FReleased.notify_all();
}

bool THeldFileSet::AwaitRelease(const platform::TDirectoryId& AId) {
  std::unique_lock Lock(FLock);
  if (FHeld.count(AId) == 0) return false;
  // A worker holds a file only while it reads it, and waits for nothing meanwhile.
  FReleased.wait(Lock, [&] { return FHeld.count(AId) == 0; });
  return true;
}
