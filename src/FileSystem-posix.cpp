// The file system of the POSIX platform layer: files opened for reading, locked while they
// are read unless they are read shared, and the directories of a walk, each held open so that what
// lies in it is opened from it in one step.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <utility>

#include "Platform-posix.h"
#include "Platform.h"

// File sizes and offsets, file numbers and times are 64 bits wide on every system the
// program runs on, 32-bit ones included (the build asks for the 64-bit interfaces there):
// a directory position or a file number of a large file system would not fit otherwise.
static_assert(sizeof(off_t) >= 8 && sizeof(ino_t) >= 8 && sizeof(time_t) >= 8,
              "POSIX builds need the 64-bit file interfaces and time");

namespace platform {

namespace {

// The system's description of the error AErrno.
std::u16string SystemMessage(int AErrno) {
  return DecodeMessage(strerror(AErrno));
}

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// A directory opened only to find what lies in it, or what it is; and anything opened only to
// find what it is.
#ifdef O_PATH
constexpr int kLookupFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
constexpr int kKindFlags = O_PATH | O_CLOEXEC;
#else
constexpr int kLookupFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr int kKindFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
#endif

// Opens APath with AFlags like openat() from ABase, also when the path is longer than the
// system takes in one call: a tree may be deeper than that. The directories on the way are
// then opened a stretch at a time, each stretch as long as fits and relative to the one before.
int OpenPath(const std::string& APath, int AFlags, int ABase = AT_FDCWD) {
  if (APath.size() < PATH_MAX) return openat(ABase, APath.c_str(), AFlags);
  int Dir = ABase;
  size_t Pos = 0;
  auto Fail = [&Dir, ABase](int AErrno) {
    if (Dir != ABase) close(Dir);
    errno = AErrno;
    return -1;
  };
  while (APath.size() - Pos >= PATH_MAX) {
    size_t Cut = APath.rfind('/', Pos + PATH_MAX - 1);
    if (Cut == std::string::npos || Cut < Pos) return Fail(ENAMETOOLONG);  // one name too long
    if (Cut == Pos) {  // an empty stretch between two slashes
      ++Pos;
      continue;
    }
    int Next = openat(Dir, APath.substr(Pos, Cut - Pos).c_str(), kLookupFlags);
    if (Next < 0) return Fail(errno);
    if (Dir != ABase) close(Dir);
    Dir = Next;
    Pos = Cut + 1;
  }
  // A directory's path ends in a slash, which may be where the last stretch was cut.
  int Fd = openat(Dir, Pos < APath.size() ? APath.c_str() + Pos : ".", AFlags);
  if (Fd < 0) return Fail(errno);
  if (Dir != ABase) close(Dir);
  return Fd;
}

TDirectoryId IdentityOf(const struct stat& AInfo) {
  TDirectoryId Id;
  Id.Volume = static_cast<uint64_t>(AInfo.st_dev);
  Id.Index = static_cast<uint64_t>(AInfo.st_ino);
  return Id;
}

// The identity of the open directory AFd; false when the system cannot tell it.
bool IdentityOfFd(int AFd, TDirectoryId& AId) {
  struct stat Info;
  if (fstat(AFd, &Info) != 0) return false;
  AId = IdentityOf(Info);
  return true;
}

// Whether files are opened shared with everyone (ReadFilesShared), or locked.
bool gShared = false;

// Takes the handle of a file just opened as AFd (or failed to open, -1), locked unless files
// are read shared.
bool TakeFile(int AFd, intptr_t& AHandle, std::u16string& AError) {
  if (AFd < 0) {
    AError = SystemMessage(errno);
    return false;
  }
  // POSIX has no share modes; an exclusive advisory lock keeps the file to ourselves.
  if (!gShared && flock(AFd, LOCK_EX | LOCK_NB) != 0) {
    AError = SystemMessage(errno);
    close(AFd);
    return false;
  }
  AHandle = AFd;
  return true;
}

// Non-blocking, so that a FIFO or device named like a source file cannot hang the run.
constexpr int kFileFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;

// What is read to its end whatever it is: a FIFO is waited on until it has a writer, and
// reads wait for what it gives.
constexpr int kStreamFlags = O_RDONLY | O_CLOEXEC;

}  // namespace

TInputFile::~TInputFile() {
  if (FHandle >= 0) close(static_cast<int>(FHandle));
}

void ReadFilesShared() {
  gShared = true;
}

// A directory of a walk is a descriptor of its own, opened from the one it was reached from.
struct TDirectory::TImpl {
  int Fd = -1;
  ~TImpl() {
    if (Fd >= 0) close(Fd);
  }
};

void TDirectory::TImplDelete::operator()(TImpl* AImpl) const noexcept {
  delete AImpl;
}

bool TInputFile::Open(const std::u16string& AFileName, std::u16string& AError) {
  return TakeFile(OpenPath(EncodeName(AFileName), kFileFlags), FHandle, AError);
}

bool TInputFile::OpenStream(const std::u16string& AFileName, std::u16string& AError) {
  return TakeFile(OpenPath(EncodeName(AFileName), kStreamFlags), FHandle, AError);
}

bool TInputFile::Open(const TDirectory& ADirectory, const std::u16string& AName,
                      std::u16string& AError) {
  if (!ADirectory.FImpl) {
    AError = SystemMessage(EBADF);
    return false;
  }
  return TakeFile(openat(ADirectory.FImpl->Fd, EncodeName(AName).c_str(), kFileFlags), FHandle,
                  AError);
}

bool TInputFile::HasSize() {
  struct stat Info;
  return fstat(static_cast<int>(FHandle), &Info) == 0 && S_ISREG(Info.st_mode);
}

int64_t TInputFile::Size() {
  struct stat Info;
  if (fstat(static_cast<int>(FHandle), &Info) != 0 || !S_ISREG(Info.st_mode)) return 0;
  return static_cast<int64_t>(Info.st_size);
}

int64_t TInputFile::Read(char* ABuffer, size_t ALength) {
  for (;;) {
    ssize_t Got = read(static_cast<int>(FHandle), ABuffer, ALength);
    if (Got < 0 && errno == EINTR) continue;
    return Got;
  }
}

bool MayLeadBack(const TSearchRec&) {
  // A symbolic link or a bind mount can make any directory one of its own ancestors.
  return true;
}

TDirectory::TDirectory() = default;
TDirectory::TDirectory(TDirectory&& AOther) noexcept = default;
TDirectory& TDirectory::operator=(TDirectory&& AOther) noexcept = default;
TDirectory::~TDirectory() = default;

bool TDirectory::Open(const std::u16string& APath, std::u16string& AError) {
  FImpl.reset();
  int Fd = OpenPath(EncodeName(APath), kDirectoryFlags);
  if (Fd < 0) {
    AError = SystemMessage(errno);
    return false;
  }
  FImpl.reset(new TImpl{Fd});
  return true;
}

bool TDirectory::OpenAgain(const TDirectory& AOther) {
  FImpl.reset();
  int Fd = AOther.FImpl ? fcntl(AOther.FImpl->Fd, F_DUPFD_CLOEXEC, 0) : -1;
  if (Fd < 0) return false;
  FImpl.reset(new TImpl{Fd});
  return true;
}

bool TDirectory::OpenChild(const TDirectory& AParent, const std::u16string& AName) {
  FImpl.reset();
  if (!AParent.FImpl) return false;
  int Fd = openat(AParent.FImpl->Fd, EncodeName(AName).c_str(), kDirectoryFlags);
  if (Fd < 0) return false;
  FImpl.reset(new TImpl{Fd});
  return true;
}

bool TDirectory::OpenParent(const TDirectory& AChild, const std::u16string& APath,
                            const TDirectoryId* AId) {
  FImpl.reset();
  // The child's ".." is the parent in one step, unless the child was reached through a link
  // (or the tree changed meanwhile): then it is another directory, and the identity tells.
  if (AId && AChild.FImpl) {
    int Fd = openat(AChild.FImpl->Fd, "..", kDirectoryFlags);
    TDirectoryId Id;
    if (Fd >= 0 && IdentityOfFd(Fd, Id) && Id == *AId) {
      FImpl.reset(new TImpl{Fd});
      return true;
    }
    if (Fd >= 0) close(Fd);
  }
  std::u16string Ignored;
  return Open(APath, Ignored);
}

bool TDirectory::Identity(TDirectoryId& AId) const {
  return FImpl && IdentityOfFd(FImpl->Fd, AId);
}

bool TDirectory::FileIdentity(const std::u16string& AName, TDirectoryId& AId) const {
  struct stat Info;
  if (!FImpl || fstatat(FImpl->Fd, EncodeName(AName).c_str(), &Info, 0) != 0) return false;
  AId = IdentityOf(Info);
  return true;
}

int64_t TDirectory::FileSize(const std::u16string& AName) const {
  struct stat Info;
  if (!FImpl || fstatat(FImpl->Fd, EncodeName(AName).c_str(), &Info, 0) != 0 ||
      !S_ISREG(Info.st_mode))
    return -1;
  return static_cast<int64_t>(Info.st_size);
}

bool TDirectory::IdentityBelow(std::u16string_view ARelative, TDirectoryId& AId) const {
  if (!FImpl) return false;
  if (ARelative.empty()) return Identity(AId);
  int Fd = OpenPath(EncodeName(ARelative), kLookupFlags, FImpl->Fd);
  if (Fd < 0) return false;
  bool Known = IdentityOfFd(Fd, AId);
  close(Fd);
  return Known;
}

std::vector<TDirectoryId> TDirectory::HolderIdentities() const {
  // Each directory's ".." is the one that holds it, also at the root of a mount; at the
  // root of them all it is the directory itself.
  std::vector<TDirectoryId> Holders;
  TDirectoryId Id;
  if (!FImpl || !IdentityOfFd(FImpl->Fd, Id)) return Holders;
  int Fd = fcntl(FImpl->Fd, F_DUPFD_CLOEXEC, 0);
  while (Fd >= 0) {
    int Up = openat(Fd, "..", kLookupFlags);
    close(Fd);
    Fd = Up;
    TDirectoryId UpId;
    if (Fd < 0 || !IdentityOfFd(Fd, UpId) || UpId == Id) break;
    Holders.push_back(UpId);
    Id = UpId;
  }
  if (Fd >= 0) close(Fd);
  return Holders;
}

struct TDirectoryEnum::TImpl {
  DIR* Dir = nullptr;
};

namespace {

// The attribute bit of AEntry's kind, an entry of the directory ADir: what a link leads to,
// where a dangling link counts as a file. The file system tells most entries' kinds in the
// listing; the others are asked.
uint32_t KindAttr(int ADir, const dirent& AEntry) {
  switch (AEntry.d_type) {
    case DT_DIR:
      return faDirectory;
    case DT_REG:
      return faArchive;
    case DT_LNK:
    case DT_UNKNOWN:
      break;
    default:
      return faArchive | faSpecial;
  }
  struct stat Info;
  if (fstatat(ADir, AEntry.d_name, &Info, 0) != 0 || S_ISREG(Info.st_mode)) return faArchive;
  return S_ISDIR(Info.st_mode) ? faDirectory : faArchive | faSpecial;
}

}  // namespace

TDirectoryEnum::~TDirectoryEnum() {
  if (FImpl && FImpl->Dir) closedir(FImpl->Dir);
  delete FImpl;
}

bool TDirectoryEnum::Open(const TDirectory& ADirectory, std::u16string& AError) {
  FImpl = new TImpl;
  // A descriptor of its own for the stream, which closes it, read from the start.
  int Fd = ADirectory.FImpl ? fcntl(ADirectory.FImpl->Fd, F_DUPFD_CLOEXEC, 0) : -1;
  if (!ADirectory.FImpl) errno = EBADF;
  if (Fd >= 0) {
    FImpl->Dir = fdopendir(Fd);
    if (FImpl->Dir) {
      rewinddir(FImpl->Dir);
    } else {
      int Error = errno;
      close(Fd);
      errno = Error;
    }
  }
  if (!FImpl->Dir) {
    AError = SystemMessage(errno);
    return false;
  }
  return true;
}

bool TDirectoryEnum::Next(TSearchRec& AEntry) {
  if (!FImpl || !FImpl->Dir) return false;
  const dirent* Entry = readdir(FImpl->Dir);
  if (!Entry) return false;
  AEntry.Name = DecodeName(Entry->d_name);
  AEntry.Attr =
      KindAttr(dirfd(FImpl->Dir), *Entry) | (Entry->d_type == DT_LNK ? faReparsePoint : 0);
  return true;
}

const TPathRules& PathRules() {
  return kPosixPathRules;
}

TPathKind KindOfPath(const std::u16string& APath, std::u16string& AError) {
  struct stat Info;
  const std::string Path = EncodeName(APath);
  // One call where the path fits in one (an include file's candidates are looked up by the
  // thousand); a longer one is opened a stretch at a time.
  int Fd = -1;
  const bool Known = Path.size() < PATH_MAX
                         ? stat(Path.c_str(), &Info) == 0
                         : (Fd = OpenPath(Path, kKindFlags)) >= 0 && fstat(Fd, &Info) == 0;
  const int Error = errno;
  if (Fd >= 0) close(Fd);
  if (!Known) {
    if (Error == ENOENT || Error == ENOTDIR) return TPathKind::pkMissing;
    AError = SystemMessage(Error);
    return TPathKind::pkUnknown;
  }
  return S_ISDIR(Info.st_mode) ? TPathKind::pkDirectory : TPathKind::pkFile;
}

bool FileIdentity(const std::u16string& APath, TDirectoryId& AId) {
  int Fd = OpenPath(EncodeName(APath), kKindFlags);
  if (Fd < 0) return false;
  const bool Known = IdentityOfFd(Fd, AId);
  close(Fd);
  return Known;
}

std::string NameBytes(std::u16string_view AName) {
  return EncodeName(AName);
}

bool NameBefore(std::u16string_view AFirst, std::u16string_view ASecond) {
  // Names of ASCII alone, as most are, have their units' order as their bytes'; the others
  // are compared by the bytes they stand for.
  const auto Ascii = [](std::u16string_view AName) {
    return std::all_of(AName.begin(), AName.end(), [](char16_t ACh) { return ACh < 0x80; });
  };
  if (Ascii(AFirst) && Ascii(ASecond)) return AFirst < ASecond;
  return EncodeName(AFirst) < EncodeName(ASecond);
}

}  // namespace platform
