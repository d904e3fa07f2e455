// The file system of the POSIX platform layer: files opened for reading, locked while they
// are read, and the directories of a walk, each held open so that what lies in it is opened
// from it in one step.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Opens APath with AFlags like open(), also when the path is longer than the system takes in
// one call: a tree may be deeper than that. The directories on the way are then opened a
// stretch at a time, each stretch as long as fits and relative to the one before.
int OpenPath(const std::string& APath, int AFlags) {
  if (APath.size() < PATH_MAX) return open(APath.c_str(), AFlags);
  int Dir = AT_FDCWD;
  size_t Pos = 0;
  auto Fail = [&Dir](int AErrno) {
    if (Dir != AT_FDCWD) close(Dir);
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
    if (Dir != AT_FDCWD) close(Dir);
    Dir = Next;
    Pos = Cut + 1;
  }
  // A directory's path ends in a slash, which may be where the last stretch was cut.
  int Fd = openat(Dir, Pos < APath.size() ? APath.c_str() + Pos : ".", AFlags);
  if (Fd < 0) return Fail(errno);
  if (Dir != AT_FDCWD) close(Dir);
  return Fd;
}

// While a walk runs, the directory it is in and that directory's whole path: the files
// directly inside it are opened from it.
const TDirectory* gFileBase = nullptr;
const std::u16string* gFileBasePath = nullptr;

// The name of AFileName inside the file base's directory, when it is directly inside it.
bool NameInFileBase(const std::u16string& AFileName, std::u16string_view& AName) {
  if (!gFileBase || !gFileBasePath) return false;
  const std::u16string& Base = *gFileBasePath;
  if (AFileName.size() <= Base.size() || AFileName.compare(0, Base.size(), Base) != 0) return false;
  AName = std::u16string_view(AFileName).substr(Base.size());
  return AName.find(u'/') == std::u16string_view::npos;
}

TDirectoryId IdentityOf(const struct stat& AInfo) {
  TDirectoryId Id;
  Id.Volume = static_cast<uint64_t>(AInfo.st_dev);
  Id.Index = static_cast<uint64_t>(AInfo.st_ino);
  return Id;
}

}  // namespace

TInputFile::~TInputFile() {
  if (FHandle >= 0) close(static_cast<int>(FHandle));
}

bool TInputFile::Open(const std::u16string& AFileName, std::u16string& AError) {
  // Non-blocking, so that a FIFO or device named like a source file cannot hang the run.
  constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
  std::u16string_view Name;
  int Fd = NameInFileBase(AFileName, Name) && gFileBase->FHandle >= 0
               ? openat(static_cast<int>(gFileBase->FHandle), EncodeName(Name).c_str(), kFlags)
               : OpenPath(EncodeName(AFileName), kFlags);
  if (Fd < 0) {
    AError = SystemMessage(errno);
    return false;
  }
  // POSIX has no share modes; an exclusive advisory lock keeps the file to ourselves.
  if (flock(Fd, LOCK_EX | LOCK_NB) != 0) {
    AError = SystemMessage(errno);
    close(Fd);
    return false;
  }
  FHandle = Fd;
  return true;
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

TDirectory& TDirectory::operator=(TDirectory&& AOther) noexcept {
  if (this != &AOther) {
    if (FHandle >= 0) close(static_cast<int>(FHandle));
    FHandle = AOther.FHandle;
    AOther.FHandle = -1;
  }
  return *this;
}

TDirectory::~TDirectory() {
  if (FHandle >= 0) close(static_cast<int>(FHandle));
}

bool TDirectory::Open(const std::u16string& APath, std::u16string& AError) {
  *this = TDirectory();
  int Fd = OpenPath(EncodeName(APath), kDirectoryFlags);
  if (Fd < 0) {
    AError = SystemMessage(errno);
    return false;
  }
  FHandle = Fd;
  return true;
}

bool TDirectory::OpenChild(const TDirectory& AParent, const std::u16string& AName,
                           const std::u16string&) {
  *this = TDirectory();
  if (AParent.FHandle < 0) return false;
  int Fd = openat(static_cast<int>(AParent.FHandle), EncodeName(AName).c_str(), kDirectoryFlags);
  if (Fd < 0) return false;
  FHandle = Fd;
  return true;
}

bool TDirectory::OpenParent(const TDirectory& AChild, const std::u16string& APath,
                            const TDirectoryId* AId) {
  *this = TDirectory();
  // The child's ".." is the parent in one step, unless the child was reached through a link
  // (or the tree changed meanwhile): then it is another directory, and the identity tells.
  if (AId && AChild.FHandle >= 0) {
    int Fd = openat(static_cast<int>(AChild.FHandle), "..", kDirectoryFlags);
    struct stat Info;
    if (Fd >= 0 && fstat(Fd, &Info) == 0 && IdentityOf(Info) == *AId) {
      FHandle = Fd;
      return true;
    }
    if (Fd >= 0) close(Fd);
  }
  std::u16string Ignored;
  return Open(APath, Ignored);
}

bool TDirectory::Identity(const std::u16string& APath, TDirectoryId& AId) const {
  struct stat Info;
  if (FHandle < 0) return DirectoryIdentity(APath, AId);
  if (fstat(static_cast<int>(FHandle), &Info) != 0) return false;
  AId = IdentityOf(Info);
  return true;
}

bool DirectoryIdentity(const std::u16string& APath, TDirectoryId& AId) {
  int Fd = OpenPath(EncodeName(APath), kLookupFlags);
  if (Fd < 0) return false;
  struct stat Info;
  bool Known = fstat(Fd, &Info) == 0;
  close(Fd);
  if (Known) AId = IdentityOf(Info);
  return Known;
}

void SetFileBase(const TDirectory* ADirectory, const std::u16string* APath) {
  gFileBase = ADirectory;
  gFileBasePath = APath;
}

struct TDirectoryEnum::TImpl {
  DIR* Dir = nullptr;
};

TDirectoryEnum::~TDirectoryEnum() {
  if (FImpl && FImpl->Dir) closedir(FImpl->Dir);
  delete FImpl;
}

bool TDirectoryEnum::Open(const TDirectory& ADirectory, const std::u16string&,
                          std::u16string& AError) {
  FImpl = new TImpl;
  // A descriptor of its own for the stream, which closes it, read from the start.
  int Fd = ADirectory.FHandle >= 0 ? fcntl(static_cast<int>(ADirectory.FHandle), F_DUPFD_CLOEXEC, 0)
                                   : -1;
  if (ADirectory.FHandle < 0) errno = EBADF;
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
  bool IsDirectory = Entry->d_type == DT_DIR;
  // A link is what it points to; a dangling link counts as a file.
  if (Entry->d_type == DT_LNK || Entry->d_type == DT_UNKNOWN) {
    struct stat Info;
    IsDirectory = fstatat(dirfd(FImpl->Dir), Entry->d_name, &Info, 0) == 0 && S_ISDIR(Info.st_mode);
  }
  AEntry.Attr =
      (IsDirectory ? faDirectory : faArchive) | (Entry->d_type == DT_LNK ? faReparsePoint : 0);
  return true;
}

const TPathRules& PathRules() {
  return kPosixPathRules;
}

TPathKind KindOfPath(const std::u16string& APath, std::u16string& AError) {
  struct stat Info;
  const std::string Path = EncodeName(APath);
  int Fd = OpenPath(Path, kKindFlags);
  if (Fd < 0 || fstat(Fd, &Info) != 0) {
    const int Error = errno;
    if (Fd >= 0) close(Fd);
    if (Error == ENOENT || Error == ENOTDIR) return TPathKind::pkMissing;
    AError = SystemMessage(Error);
    return TPathKind::pkUnknown;
  }
  close(Fd);
  return S_ISDIR(Info.st_mode) ? TPathKind::pkDirectory : TPathKind::pkFile;
}

std::string NameBytes(std::u16string_view AName) {
  return EncodeName(AName);
}

bool NameBefore(std::u16string_view AFirst, std::u16string_view ASecond) {
  return EncodeName(AFirst) < EncodeName(ASecond);
}

}  // namespace platform
