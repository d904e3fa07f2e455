// The POSIX implementation of the platform layer.
//
// The system code page is the codeset of the user's locale; the plain C locale
// counts as UTF-8. UTF-8 is converted by our own code, other codesets by iconv.
// File names are bytes: they are decoded so that bytes which are not text in
// the codeset survive the round trip back to the name.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <utility>

#include "Errors.h"
#include "Platform.h"
#include "Utf8.h"

// File sizes and offsets, file numbers and times are 64 bits wide on every system the
// program runs on, 32-bit ones included (the build asks for the 64-bit interfaces there):
// a directory position or a file number of a large file system would not fit otherwise.
static_assert(sizeof(off_t) >= 8 && sizeof(ino_t) >= 8 && sizeof(time_t) >= 8,
              "POSIX builds need the 64-bit file interfaces and time");

namespace platform {

namespace {

std::vector<std::string> gArguments;
bool gUtf8 = true;
std::string gCodeset;
bool gStdOutClosed = false;

// A write that stopped short without an error number: the device took no more.
constexpr int kShortWrite = -1;

bool IsUtf8Codeset(const char* ACodeset) {
  std::string Name;
  for (const char* P = ACodeset; *P; ++P)
    if (*P != '-' && *P != '_') Name.push_back(static_cast<char>(tolower(*P)));
  // The C and POSIX locales report plain ASCII; UTF-8 is its superset.
  return Name == "utf8" || Name == "ansix3.41968" || Name == "ascii" || Name.empty();
}

// Converts with iconv, one unconvertible unit at a time replaced by AOnError.
// AUnitSize is the size of one input unit for skipping (1 for bytes, 2 for UTF-16).
template <typename TOnError>
std::string IconvConvert(const char* ATo, const char* AFrom, std::string_view AInput,
                         size_t AUnitSize, TOnError AOnError) {
  std::string Output;
  iconv_t Cd = iconv_open(ATo, AFrom);
  if (Cd == reinterpret_cast<iconv_t>(-1)) return Output;
  char* In = const_cast<char*>(AInput.data());
  size_t InLeft = AInput.size();
  char Chunk[4096];
  while (InLeft > 0) {
    char* Out = Chunk;
    size_t OutLeft = sizeof Chunk;
    size_t Done = iconv(Cd, &In, &InLeft, &Out, &OutLeft);
    Output.append(Chunk, static_cast<size_t>(Out - Chunk));
    if (Done == static_cast<size_t>(-1) && errno != E2BIG) {
      size_t Skip = std::min(AUnitSize, InLeft);
      AOnError(std::string_view(In, Skip), Output);
      In += Skip;
      InLeft -= Skip;
    }
  }
  iconv_close(Cd);
  return Output;
}

bool IconvConvertsBothWays(const char* ACodeset) {
  for (const auto& [To, From] :
       {std::pair{"UTF-16LE", ACodeset}, std::pair{ACodeset, "UTF-16LE"}}) {
    iconv_t Cd = iconv_open(To, From);
    if (Cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(Cd);
  }
  return true;
}

std::u16string FromUtf16Le(const std::string& ABytes) {
  std::u16string Text(ABytes.size() / 2, u'\0');
  for (size_t I = 0; I < Text.size(); ++I)
    Text[I] = static_cast<char16_t>(static_cast<unsigned char>(ABytes[2 * I]) |
                                    (static_cast<unsigned char>(ABytes[2 * I + 1]) << 8));
  return Text;
}

std::string ToUtf16Le(std::u16string_view AText) {
  std::string Bytes;
  Bytes.reserve(AText.size() * 2);
  for (char16_t Ch : AText) {
    Bytes.push_back(static_cast<char>(Ch & 0xFF));
    Bytes.push_back(static_cast<char>(Ch >> 8));
  }
  return Bytes;
}

void AppendUtf16Le(char16_t ACh, std::string& ABytes) {
  ABytes.push_back(static_cast<char>(ACh & 0xFF));
  ABytes.push_back(static_cast<char>(ACh >> 8));
}

// Bytes to text in the locale's codeset; undecodable bytes replaced or escaped.
std::u16string Decode(std::string_view ABytes, TInvalidBytes AMode) {
  if (gUtf8) return DecodeUtf8(ABytes, AMode);
  return FromUtf16Le(IconvConvert(
      "UTF-16LE", gCodeset.c_str(), ABytes, 1, [AMode](std::string_view ABad, std::string& AOut) {
        unsigned char Byte = static_cast<unsigned char>(ABad[0]);
        AppendUtf16Le(AMode == TInvalidBytes::Replace ? char16_t{0xFFFD}
                                                      : static_cast<char16_t>(0xDC00 + Byte),
                      AOut);
      }));
}

// Text to bytes in the locale's codeset; with AUnescape, escaped bytes come back as they were.
std::string Encode(std::u16string_view AText, bool AUnescape) {
  if (gUtf8) return EncodeUtf8(AText, AUnescape);
  return IconvConvert(gCodeset.c_str(), "UTF-16LE", ToUtf16Le(AText), 2,
                      [AUnescape](std::string_view ABad, std::string& AOut) {
                        char16_t Ch =
                            static_cast<char16_t>(static_cast<unsigned char>(ABad[0]) |
                                                  (static_cast<unsigned char>(ABad[1]) << 8));
                        if (AUnescape && Ch >= 0xDC80 && Ch <= 0xDCFF)
                          AOut.push_back(static_cast<char>(Ch - 0xDC00));
                        else
                          AOut.push_back('?');
                      });
}

std::u16string SystemMessage(int AErrno) {
  return Decode(strerror(AErrno), TInvalidBytes::Replace);
}

std::string NativeName(const std::u16string& AName) {
  return Encode(AName, true);
}

#ifdef O_PATH
constexpr int kLookupFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kLookupFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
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

// Writes all of ABytes to AFd; returns 0, or the errno of the failure (kShortWrite when the
// device took nothing). A descriptor that whoever opened it left non-blocking is waited on
// while it is full, as a blocking one would be, so a slow reader loses nothing.
int WriteAll(int AFd, const char* ABytes, size_t ALength) {
  while (ALength > 0) {
    ssize_t Written = write(AFd, ABytes, ALength);
    if (Written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd Writable{AFd, POLLOUT, 0};
        if (poll(&Writable, 1, -1) >= 0 || errno == EINTR) continue;
      }
      return errno;
    }
    if (Written == 0) return kShortWrite;
    ABytes += Written;
    ALength -= static_cast<size_t>(Written);
  }
  return 0;
}

}  // namespace

void Startup(int argc, char** argv) {
  setlocale(LC_CTYPE, "");
  const char* Codeset = nl_langinfo(CODESET);
  gCodeset = Codeset ? Codeset : "";
  // A codeset that iconv cannot convert both ways is taken as UTF-8, as file contents are:
  // converting through it would turn every name and every line of output into nothing.
  gUtf8 = IsUtf8Codeset(gCodeset.c_str()) || !IconvConvertsBothWays(gCodeset.c_str());
  if (gUtf8) gCodeset = "UTF-8";
  // A closed pipe, or an output file grown to the size limit, must be a write error that
  // ends the run with a report, not a signal that kills it without one.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  // With standard output closed, the next file opened would take its descriptor and
  // receive our output; hold the slot with /dev/null and report every write as failed.
  if (fcntl(STDOUT_FILENO, F_GETFD) == -1) {
    gStdOutClosed = true;
    int Fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (Fd >= 0 && Fd != STDOUT_FILENO) {
      dup2(Fd, STDOUT_FILENO);
      close(Fd);
    }
  }
  gArguments.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::vector<std::u16string> Arguments() {
  std::vector<std::u16string> Result;
  for (const std::string& Argument : gArguments)
    Result.push_back(Decode(Argument, TInvalidBytes::Escape));
  return Result;
}

std::u16string ExecutablePath() {
  std::string Buffer(PATH_MAX, '\0');
  for (;;) {
    ssize_t Length = readlink("/proc/self/exe", Buffer.data(), Buffer.size());
    if (Length < 0) return {};
    if (static_cast<size_t>(Length) < Buffer.size()) {
      Buffer.resize(static_cast<size_t>(Length));
      return Decode(Buffer, TInvalidBytes::Escape);
    }
    Buffer.resize(Buffer.size() * 2);
  }
}

const TPathRules& PathRules() {
  return kPosixPathRules;
}

std::u16string_view LineEnd() {
  return u"\n";
}

struct TTextDecoder::TImpl {
  bool System = true;     // follows the locale, read when the first file is decoded
  bool Resolved = false;  // the codeset below is known
  std::string Codeset;
  iconv_t Cd = reinterpret_cast<iconv_t>(-1);  // open unless UTF-8 is decoded by our own code

  bool UsesIconv() const { return Cd != reinterpret_cast<iconv_t>(-1); }

  void Resolve() {
    if (Resolved) return;
    Resolved = true;
    if (System) Codeset = gCodeset;
    // A codeset iconv does not know is decoded as UTF-8 rather than into nothing.
    if (!IsUtf8Codeset(Codeset.c_str())) Cd = iconv_open("UTF-16LE", Codeset.c_str());
  }
};

namespace {

// Appends the UTF-16LE units in [ABegin, AEnd) to AText.
void AppendUtf16LeUnits(const char* ABegin, const char* AEnd, std::u16string& AText) {
  const size_t Count = static_cast<size_t>(AEnd - ABegin) / 2;
  const size_t Old = AText.size();
  AText.resize(Old + Count);
  char16_t* Out = AText.data() + Old;
  const auto* In = reinterpret_cast<const unsigned char*>(ABegin);
  for (size_t I = 0; I < Count; ++I)
    Out[I] = static_cast<char16_t>(In[2 * I] | (In[2 * I + 1] << 8));
}

// Decodes ABytes through ACd as TTextDecoder::Decode does; an invalid byte, or an incomplete
// character at the very end of the file, becomes one U+FFFD per byte.
size_t DecodeWithIconv(iconv_t ACd, std::string_view ABytes, bool ALast, std::u16string& AText) {
  char* In = const_cast<char*>(ABytes.data());
  size_t InLeft = ABytes.size();
  char Chunk[16384];
  while (InLeft > 0) {
    char* Out = Chunk;
    size_t OutLeft = sizeof Chunk;
    size_t Done = iconv(ACd, &In, &InLeft, &Out, &OutLeft);
    int Error = errno;
    AppendUtf16LeUnits(Chunk, Out, AText);
    if (Done != static_cast<size_t>(-1) || Error == E2BIG) continue;
    // iconv stops before a character that the piece cuts short; the next piece completes it.
    if (Error == EINVAL && !ALast && InLeft <= kMaxCarriedBytes) break;
    AText.push_back(u'\uFFFD');
    ++In;
    --InLeft;
  }
  if (ALast) {
    // A codeset that holds a character back (to see whether a combining one follows) gives
    // it up here; the state is then the initial one for the next file.
    char* Out = Chunk;
    size_t OutLeft = sizeof Chunk;
    iconv(ACd, nullptr, nullptr, &Out, &OutLeft);
    AppendUtf16LeUnits(Chunk, Out, AText);
  }
  return ABytes.size() - InLeft;
}

}  // namespace

TTextDecoder::TTextDecoder() : FImpl(new TImpl) {}

TTextDecoder::TTextDecoder(const std::string& ACodePage) : FImpl(new TImpl) {
  FImpl->System = false;
  FImpl->Codeset = ACodePage;
}

TTextDecoder::TTextDecoder(TTextDecoder&& AOther) noexcept : FImpl(AOther.FImpl) {
  AOther.FImpl = nullptr;
}

TTextDecoder& TTextDecoder::operator=(TTextDecoder&& AOther) noexcept {
  std::swap(FImpl, AOther.FImpl);
  return *this;
}

TTextDecoder::~TTextDecoder() {
  if (FImpl && FImpl->UsesIconv()) iconv_close(FImpl->Cd);
  delete FImpl;
}

void TTextDecoder::Restart() {
  FImpl->Resolve();
  if (FImpl->UsesIconv()) iconv(FImpl->Cd, nullptr, nullptr, nullptr, nullptr);
}

size_t TTextDecoder::Decode(std::string_view ABytes, bool ALast, std::u16string& AText) {
  FImpl->Resolve();
  if (FImpl->UsesIconv()) return DecodeWithIconv(FImpl->Cd, ABytes, ALast, AText);
  const size_t Taken = ABytes.size() - (ALast ? 0 : Utf8CarryLength(ABytes));
  AppendDecodedUtf8(ABytes.substr(0, Taken), TInvalidBytes::Replace, AText);
  return Taken;
}

void AppendEncodedOutput(std::u16string_view AText, bool, std::string& ABytes) {
  if (gUtf8)
    AppendEncodedUtf8(AText, false, ABytes);
  else
    ABytes += Encode(AText, false);
}

bool OutputKeepsAscii(bool) {
  return gUtf8;
}

std::string EncodeErrorReport(std::u16string_view AText) {
  return Encode(AText, false);
}

bool StdOutIsConsole() {
  return !gStdOutClosed && isatty(STDOUT_FILENO) == 1;
}

int WriteStdOut(const char* ABytes, size_t ALength) {
  if (gStdOutClosed) return EBADF;
  return WriteAll(STDOUT_FILENO, ABytes, ALength);
}

std::u16string WriteErrorMessage(int ACode) {
  switch (ACode) {
    case ENOENT:
      return InOutErrorMessage(2);
    case EMFILE:
    case ENFILE:
      return InOutErrorMessage(4);
    case EACCES:
    case EPERM:
      return InOutErrorMessage(5);
    case ENOSPC:
    case EDQUOT:
    case kShortWrite:
      return InOutErrorMessage(101);
    case EBADF:
      return u"I/O error 105";
    default:
      return u"I/O error " + IntToStr(ACode);
  }
}

void WriteStdErr(std::string_view ABytes) {
  WriteAll(STDERR_FILENO, ABytes.data(), ABytes.size());
}

TInputFile::~TInputFile() {
  if (FHandle >= 0) close(static_cast<int>(FHandle));
}

namespace {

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

}  // namespace

bool TInputFile::Open(const std::u16string& AFileName, std::u16string& AError) {
  // Non-blocking, so that a FIFO or device named like a source file cannot hang the run.
  constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
  std::u16string_view Name;
  int Fd = NameInFileBase(AFileName, Name) && gFileBase->FHandle >= 0
               ? openat(static_cast<int>(gFileBase->FHandle), Encode(Name, true).c_str(), kFlags)
               : OpenPath(NativeName(AFileName), kFlags);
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

namespace {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

TDirectoryId IdentityOf(const struct stat& AInfo) {
  TDirectoryId Id;
  Id.Volume = static_cast<uint64_t>(AInfo.st_dev);
  Id.Index = static_cast<uint64_t>(AInfo.st_ino);
  return Id;
}

}  // namespace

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
  int Fd = OpenPath(NativeName(APath), kDirectoryFlags);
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
  int Fd = openat(static_cast<int>(AParent.FHandle), NativeName(AName).c_str(), kDirectoryFlags);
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
  int Fd = OpenPath(NativeName(APath), kLookupFlags);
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
  AEntry.Name = Decode(Entry->d_name, TInvalidBytes::Escape);
  bool IsDirectory = Entry->d_type == DT_DIR;
  // A link is what it points to; a dangling link counts as a file.
  if (Entry->d_type == DT_LNK || Entry->d_type == DT_UNKNOWN) {
    struct stat Info;
    IsDirectory = fstatat(dirfd(FImpl->Dir), Entry->d_name, &Info, 0) == 0 && S_ISDIR(Info.st_mode);
  }
  AEntry.Attr = IsDirectory ? faDirectory : 0x20;
  return true;
}

}  // namespace platform
