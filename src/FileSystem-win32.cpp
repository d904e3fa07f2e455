// The file system of the Windows platform layer: files opened for reading, shared with no
// one while they are read unless they are read shared, and the directories of a walk, found by
// their paths.
//
// The system is given every path in the walk in its verbatim form (\\?\C:\...):
// the path the walk starts at is resolved once, as the system resolves what a
// user types, and the names the enumeration returns are appended to it as they
// are. In an ordinary path the system would resolve them again, dropping
// trailing dots and blanks and taking names such as aux.pas for devices, and so
// reach another file than the one the walk found, or none.

#include <algorithm>
#include <iterator>
#include <utility>

#include "Platform-win32.h"
#include "Platform.h"
#include "Strg.h"

namespace platform {

std::u16string SystemMessage(DWORD AError) {
  char16_t Buffer[1024];
  DWORD Length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                AError, 0, Wide(Buffer), std::size(Buffer), nullptr);
  if (Length == 0) return u"System error " + IntToStr(AError);
  return std::u16string(Buffer, Length);
}

namespace {

bool IsDirectory(const std::u16string& APath) {
  DWORD Attributes = GetFileAttributesW(Wide(APath));
  return Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

constexpr std::u16string_view kVerbatimPrefix = u"\\\\?\\";

// True when the system takes APath exactly as it is: a verbatim path, or one in the form of
// the system's own object names (\??\C:\...), which it also passes on unresolved.
bool IsVerbatim(const std::u16string& APath) {
  return APath.starts_with(kVerbatimPrefix) || APath.starts_with(u"\\??\\");
}

// The full path the system makes of APath when it is given it: resolved against the current
// directory (or the named drive's), with . and .. taken out, trailing dots and blanks
// dropped and device names taken as devices. Empty when the system cannot resolve it.
std::u16string FullPathName(const std::u16string& APath) {
  std::u16string Full(MAX_PATH, u'\0');
  for (;;) {
    DWORD Length =
        GetFullPathNameW(Wide(APath), static_cast<DWORD>(Full.size()), Wide(Full.data()), nullptr);
    if (Length == 0) return {};
    if (Length < Full.size()) {
      Full.resize(Length);
      return Full;
    }
    Full.resize(Length);  // the size it needs, with its terminating null
  }
}

// APath in a form that the system takes exactly as it is, of any length: the full path the
// system makes of it, made verbatim so that nothing in it is resolved again. A path that the
// system takes as it is already stays so; one the system cannot resolve stays as typed.
std::u16string VerbatimPath(const std::u16string& APath) {
  if (IsVerbatim(APath)) return APath;
  const std::u16string Full = FullPathName(APath);
  const std::u16string Prefix(kVerbatimPrefix);
  if (Full.empty()) return APath;
  if (Full.starts_with(Prefix)) return Full;  // the prefix typed with slashes
  if (Full.starts_with(u"\\\\.\\")) return Prefix + Full.substr(4);  // a device's other prefix
  if (Full.starts_with(u"\\\\")) return Prefix + u"UNC" + Full.substr(1);  // \\server\share\...
  if (Full.size() >= 3 && Full[1] == u':' && Full[2] == u'\\') return Prefix + Full;
  return Full;
}

// The identity of the file or directory open as Dir.
bool IdentityOfHandle(HANDLE Dir, TDirectoryId& AId) {
  TDirectoryId Id;
  // The 128-bit file id is unique on every file system; the older 64-bit index is not
  // (ReFS), and systems before Windows 8 have only that.
  FILE_ID_INFO IdInfo;
  BY_HANDLE_FILE_INFORMATION Info;
  bool Known = true;
  if (GetFileInformationByHandleEx(Dir, FileIdInfo, &IdInfo, sizeof IdInfo)) {
    const BYTE* Bytes = IdInfo.FileId.Identifier;
    for (int I = 0; I < 8; ++I) {
      Id.Index |= static_cast<uint64_t>(Bytes[I]) << (8 * I);
      Id.IndexHigh |= static_cast<uint64_t>(Bytes[8 + I]) << (8 * I);
    }
    Id.Volume = IdInfo.VolumeSerialNumber;
  } else if (GetFileInformationByHandle(Dir, &Info)) {
    Id.Volume = Info.dwVolumeSerialNumber;
    Id.Index = (static_cast<uint64_t>(Info.nFileIndexHigh) << 32) | Info.nFileIndexLow;
  } else {
    Known = false;
  }
  // Under Wine every memory file system's volume has the serial number 0 and each of its
  // roots the number 1; the name the directory resolves to tells them apart.
  std::u16string Name(MAX_PATH, u'\0');
  for (;;) {
    DWORD Length = GetFinalPathNameByHandleW(Dir, Wide(Name.data()),
                                             static_cast<DWORD>(Name.size()), FILE_NAME_NORMALIZED);
    if (Length == 0) {
      Name.clear();
      break;
    }
    if (Length < Name.size()) {
      Name.resize(Length);
      break;
    }
    Name.resize(Length);  // the size it needs, with its terminating null
  }
  if (!Known) return false;
  Id.FinalName = std::move(Name);
  AId = std::move(Id);
  return true;
}

// The identity of the file or directory that the system finds at ASystemPath.
bool IdentityAt(const std::u16string& ASystemPath, TDirectoryId& AId) {
  // Opening the directory itself (which follows junctions and links to their target)
  // needs backup semantics; no access rights are asked for, and no one is locked out.
  HANDLE Dir =
      CreateFileW(Wide(ASystemPath), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (Dir == INVALID_HANDLE_VALUE) return false;
  const bool Known = IdentityOfHandle(Dir, AId);
  CloseHandle(Dir);
  return Known;
}

// The length of the root of the verbatim directory path APath (\\?\C:\ or
// \\?\UNC\server\share\), or 0 when it has none of these forms.
size_t RootLength(const std::u16string& APath) {
  if (!APath.starts_with(kVerbatimPrefix)) return 0;
  const std::u16string_view Rest = std::u16string_view(APath).substr(kVerbatimPrefix.size());
  if (Rest.size() >= 3 && Rest[1] == u':' && Rest[2] == u'\\') return kVerbatimPrefix.size() + 3;
  if (!Rest.starts_with(u"UNC\\")) return 0;
  size_t Server = Rest.find(u'\\', 4);
  size_t Share = Server == std::u16string_view::npos ? Server : Rest.find(u'\\', Server + 1);
  return Share == std::u16string_view::npos ? 0 : kVerbatimPrefix.size() + Share + 1;
}

// The directory path that holds APath (both ending in the separator); empty at the root.
std::u16string HolderPath(const std::u16string& APath) {
  const size_t Root = RootLength(APath);
  if (Root == 0 || APath.size() <= Root) return {};
  return APath.substr(0, APath.rfind(u'\\', APath.size() - 2) + 1);
}

// Appends the identities of the directories that hold APath, up to its root, to AIds.
void AppendHolders(const std::u16string& APath, std::vector<TDirectoryId>& AIds) {
  for (std::u16string Path = HolderPath(APath); !Path.empty(); Path = HolderPath(Path)) {
    TDirectoryId Id;
    if (IdentityAt(Path, Id)) AIds.push_back(std::move(Id));
  }
}

}  // namespace

// A directory of a walk is its verbatim path, ending in the separator. Every path below it
// that the walk reaches is that path followed by names as the enumeration returned them.
struct TDirectory::TImpl {
  std::u16string System;
};

void TDirectory::TImplDelete::operator()(TImpl* AImpl) const noexcept {
  delete AImpl;
}

namespace {

// The share mode of the files opened for reading: 0, so that the open fails while anyone else
// has the file open and holds it against everyone else while it is read, until files are read
// shared (ReadFilesShared).
DWORD gShareMode = 0;

// Opens ASystemPath for reading into AHandle, in the share mode of the run.
bool OpenForReading(const std::u16string& ASystemPath, intptr_t& AHandle, std::u16string& AError) {
  HANDLE File = CreateFileW(Wide(ASystemPath), GENERIC_READ, gShareMode, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (File == INVALID_HANDLE_VALUE) {
    AError = SystemMessage(GetLastError());
    return false;
  }
  AHandle = reinterpret_cast<intptr_t>(File);
  return true;
}

}  // namespace

TInputFile::~TInputFile() {
  if (FHandle != -1) CloseHandle(reinterpret_cast<HANDLE>(FHandle));
}

void ReadFilesShared() {
  gShareMode = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
}

bool TInputFile::Open(const std::u16string& AFileName, std::u16string& AError) {
  return OpenForReading(VerbatimPath(AFileName), FHandle, AError);
}

bool TInputFile::OpenStream(const std::u16string& AFileName, std::u16string& AError) {
  // Opening a pipe or a device waits for nothing here.
  return Open(AFileName, AError);
}

bool TInputFile::Open(const TDirectory& ADirectory, const std::u16string& AName,
                      std::u16string& AError) {
  if (!ADirectory.FImpl) {
    AError = SystemMessage(ERROR_INVALID_HANDLE);
    return false;
  }
  return OpenForReading(ADirectory.FImpl->System + AName, FHandle, AError);
}

bool TInputFile::HasSize() {
  return GetFileType(reinterpret_cast<HANDLE>(FHandle)) == FILE_TYPE_DISK;
}

int64_t TInputFile::Size() {
  LARGE_INTEGER Size;
  if (!GetFileSizeEx(reinterpret_cast<HANDLE>(FHandle), &Size)) return 0;
  return Size.QuadPart;
}

int64_t TInputFile::Read(char* ABuffer, size_t ALength) {
  DWORD Slice = static_cast<DWORD>(std::min<size_t>(ALength, kMaxPiece));
  DWORD Got = 0;
  if (ReadFile(reinterpret_cast<HANDLE>(FHandle), ABuffer, Slice, &Got, nullptr)) return Got;
  // A pipe ends so once its writer has closed it.
  return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

bool MayLeadBack(const TSearchRec& AEntry) {
  // Only a junction, a directory link or a mounted folder can lead to a directory elsewhere.
  return (AEntry.Attr & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

TDirectory::TDirectory() = default;
TDirectory::TDirectory(TDirectory&& AOther) noexcept = default;
TDirectory& TDirectory::operator=(TDirectory&& AOther) noexcept = default;
TDirectory::~TDirectory() = default;

bool TDirectory::Open(const std::u16string& APath, std::u16string&) {
  // A path that is only a drive, such as R:, is that drive's current directory, which the
  // full path the system makes of it names.
  FImpl.reset(new TImpl{VerbatimPath(APath)});
  IncludeTrailingChar(FImpl->System, u'\\');
  return true;
}

bool TDirectory::OpenAgain(const TDirectory& AOther) {
  FImpl.reset();
  if (!AOther.FImpl) return false;
  FImpl.reset(new TImpl{AOther.FImpl->System});
  return true;
}

bool TDirectory::OpenChild(const TDirectory& AParent, const std::u16string& AName) {
  FImpl.reset();
  if (!AParent.FImpl) return false;
  FImpl.reset(new TImpl{AParent.FImpl->System + AName + u'\\'});
  return true;
}

bool TDirectory::OpenParent(const TDirectory& AChild, const std::u16string&, const TDirectoryId*) {
  // The path the child was reached by, less its last name.
  FImpl.reset();
  if (!AChild.FImpl) return false;
  const std::u16string& Path = AChild.FImpl->System;
  FImpl.reset(new TImpl{Path.substr(0, Path.rfind(u'\\', Path.size() - 2) + 1)});
  return true;
}

bool TDirectory::Identity(TDirectoryId& AId) const {
  return FImpl && IdentityAt(FImpl->System, AId);
}

bool TDirectory::FileIdentity(const std::u16string& AName, TDirectoryId& AId) const {
  return FImpl && IdentityAt(FImpl->System + AName, AId);
}

int64_t TDirectory::FileSize(const std::u16string& AName) const {
  WIN32_FILE_ATTRIBUTE_DATA Data;
  if (!FImpl || !GetFileAttributesExW(Wide(FImpl->System + AName), GetFileExInfoStandard, &Data) ||
      (Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return -1;
  return static_cast<int64_t>((static_cast<uint64_t>(Data.nFileSizeHigh) << 32) |
                              Data.nFileSizeLow);
}

bool TDirectory::IdentityBelow(std::u16string_view ARelative, TDirectoryId& AId) const {
  return FImpl && IdentityAt(FImpl->System + std::u16string(ARelative), AId);
}

std::vector<TDirectoryId> TDirectory::HolderIdentities() const {
  // The directories the path names above this one, and those above the one it resolves to
  // when it leads through a link.
  std::vector<TDirectoryId> Holders;
  TDirectoryId Id;
  if (!FImpl) return Holders;
  AppendHolders(FImpl->System, Holders);
  if (IdentityAt(FImpl->System, Id) && Id.FinalName.starts_with(kVerbatimPrefix)) {
    std::u16string Final = Id.FinalName;
    IncludeTrailingChar(Final, u'\\');
    if (Final != FImpl->System) AppendHolders(Final, Holders);
  }
  return Holders;
}

struct TDirectoryEnum::TImpl {
  HANDLE Find = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW Data;
  bool Pending = false;  // Data holds the first entry, not handed out yet
};

TDirectoryEnum::~TDirectoryEnum() {
  if (FImpl && FImpl->Find != INVALID_HANDLE_VALUE) FindClose(FImpl->Find);
  delete FImpl;
}

bool TDirectoryEnum::Open(const TDirectory& ADirectory, std::u16string& AError) {
  FImpl = new TImpl;
  if (!ADirectory.FImpl) {
    AError = SystemMessage(ERROR_INVALID_HANDLE);
    return false;
  }
  const std::u16string& Path = ADirectory.FImpl->System;
  std::u16string Pattern = Path + u"*.*";
  FImpl->Find = FindFirstFileW(Wide(Pattern), &FImpl->Data);
  if (FImpl->Find != INVALID_HANDLE_VALUE) {
    FImpl->Pending = true;
    return true;
  }
  DWORD Error = GetLastError();
  // A directory with no entries at all, such as an empty drive root, finds no file.
  if (Error == ERROR_FILE_NOT_FOUND && IsDirectory(Path)) return true;
  AError = SystemMessage(Error);
  return false;
}

bool TDirectoryEnum::Next(TSearchRec& AEntry) {
  if (!FImpl || FImpl->Find == INVALID_HANDLE_VALUE) return false;
  if (FImpl->Pending)
    FImpl->Pending = false;
  else if (!FindNextFileW(FImpl->Find, &FImpl->Data))
    return false;
  AEntry.Name = reinterpret_cast<const char16_t*>(FImpl->Data.cFileName);
  AEntry.Attr = FImpl->Data.dwFileAttributes;
  return true;
}

const TPathRules& PathRules() {
  return kWindowsPathRules;
}

TPathKind KindOfPath(const std::u16string& APath, std::u16string& AError) {
  const DWORD Attributes = GetFileAttributesW(Wide(VerbatimPath(APath)));
  if (Attributes != INVALID_FILE_ATTRIBUTES)
    return (Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? TPathKind::pkDirectory
                                                        : TPathKind::pkFile;
  const DWORD Error = GetLastError();
  if (Error == ERROR_FILE_NOT_FOUND || Error == ERROR_PATH_NOT_FOUND ||
      Error == ERROR_INVALID_NAME || Error == ERROR_BAD_NETPATH)
    return TPathKind::pkMissing;
  AError = SystemMessage(Error);
  return TPathKind::pkUnknown;
}

bool FileIdentity(const std::u16string& APath, TDirectoryId& AId) {
  return IdentityAt(VerbatimPath(APath), AId);
}

std::string NameBytes(std::u16string_view AName) {
  std::string Bytes;
  for (char16_t Unit : AName) {
    Bytes.push_back(static_cast<char>(Unit & 0xFF));
    Bytes.push_back(static_cast<char>(Unit >> 8));
  }
  return Bytes;
}

bool NameBefore(std::u16string_view AFirst, std::u16string_view ASecond) {
  return AFirst < ASecond;
}

}  // namespace platform
