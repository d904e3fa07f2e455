// The Windows implementation of the platform layer, on the wide-character Win32 API.
//
// The program's UTF-16 text is the system's own, so names and the command line
// pass through unchanged. Only file contents and the two output streams are
// bytes: contents are in the ANSI code page, standard output in the console's
// output code page (or the ANSI one when redirected), the error report in the
// OEM code page.
//
// The system is given every path in the walk in its verbatim form (\\?\C:\...):
// the path the walk starts at is resolved once, as the system resolves what a
// user types, and the names the enumeration returns are appended to it as they
// are. In an ordinary path the system would resolve them again, dropping
// trailing dots and blanks and taking names such as aux.pas for devices, and so
// reach another file than the one the walk found, or none.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <utility>

#include "DoubleByte.h"
#include "Errors.h"
#include "Para.h"
#include "Platform.h"
#include "Utf8.h"

namespace platform {

namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Win32 wide characters are UTF-16 units");

// Our text and the system's wide strings are the same UTF-16 units under two type names.
const wchar_t* Wide(const std::u16string& AText) {
  return reinterpret_cast<const wchar_t*>(AText.c_str());
}
const wchar_t* Wide(std::u16string_view AText) {
  return reinterpret_cast<const wchar_t*>(AText.data());
}
wchar_t* Wide(char16_t* AText) {
  return reinterpret_cast<wchar_t*>(AText);
}

// Conversions take int lengths and may grow a text fourfold; longer texts go in pieces.
constexpr size_t kMaxPiece = size_t{1} << 28;

// Error codes of WriteStdOut that are not the system's: the process has no standard
// output handle, or a write took fewer bytes than it was given.
constexpr int kNoStdOut = -1;
constexpr int kShortWrite = -2;

// Standard output writes go in slices small enough for any console.
constexpr DWORD kMaxWrite = kMaxStdOutWrite;

// Encodes AText into ACodePage with the system's conversion, appending to ABytes. What the
// code page cannot represent becomes its default character rather than a look-alike; code
// pages that reject that flag get the system's plain conversion.
void AppendSystemEncoded(UINT ACodePage, std::u16string_view AText, std::string& ABytes) {
  while (!AText.empty()) {
    const size_t Length = PieceLength(AText, kMaxPiece);
    int Units = static_cast<int>(Length);
    DWORD Flags = WC_NO_BEST_FIT_CHARS;
    int Size =
        WideCharToMultiByte(ACodePage, Flags, Wide(AText), Units, nullptr, 0, nullptr, nullptr);
    if (Size == 0 && GetLastError() == ERROR_INVALID_FLAGS) {
      Flags = 0;
      Size =
          WideCharToMultiByte(ACodePage, Flags, Wide(AText), Units, nullptr, 0, nullptr, nullptr);
    }
    if (Size > 0) {
      size_t Old = ABytes.size();
      ABytes.resize(Old + static_cast<size_t>(Size));
      Size = WideCharToMultiByte(ACodePage, Flags, Wide(AText), Units, ABytes.data() + Old, Size,
                                 nullptr, nullptr);
      ABytes.resize(Old + static_cast<size_t>(Size));
    }
    AText.remove_prefix(Length);
  }
}

// True when ACodePage has no character for APair, a surrogate pair, so that the system puts
// its default character in its place. A code page that cannot be asked (those that encode
// all of Unicode are among them) is taken to have it.
bool LacksCharacter(UINT ACodePage, std::u16string_view APair) {
  char Bytes[16];
  BOOL UsedDefault = FALSE;
  int Size = WideCharToMultiByte(ACodePage, WC_NO_BEST_FIT_CHARS, Wide(APair), 2, Bytes,
                                 sizeof Bytes, nullptr, &UsedDefault);
  return Size > 0 && UsedDefault;
}

// Encodes AText into ACodePage as AppendSystemEncoded does, except that a character beyond the
// Basic Multilingual Plane that the code page cannot represent becomes one default character:
// some conversions (Wine's) replace each half of its surrogate pair on its own. A code page
// has either all of these characters or none, so the first pair answers for the rest.
void AppendEncoded(UINT ACodePage, std::u16string_view AText, std::string& ABytes) {
  enum class TPairs { Unknown, Kept, Replaced } Pairs = TPairs::Unknown;
  size_t Done = 0;  // the text before this is encoded
  for (size_t I = 0; I + 1 < AText.size(); ++I) {
    if (!IsHighSurrogate(AText[I]) || !IsLowSurrogate(AText[I + 1])) continue;
    if (Pairs == TPairs::Unknown)
      Pairs = LacksCharacter(ACodePage, AText.substr(I, 2)) ? TPairs::Replaced : TPairs::Kept;
    if (Pairs == TPairs::Kept) break;
    AppendSystemEncoded(ACodePage, AText.substr(Done, I - Done), ABytes);
    AppendSystemEncoded(ACodePage, AText.substr(I, 1), ABytes);  // a lone half: one default
    Done = I + 2;
    ++I;
  }
  AppendSystemEncoded(ACodePage, AText.substr(Done), ABytes);
}

// The system's description of AError, or its number when the system has none.
std::u16string SystemMessage(DWORD AError) {
  char16_t Buffer[1024];
  DWORD Length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                AError, 0, Wide(Buffer), std::size(Buffer), nullptr);
  if (Length == 0) return u"System error " + IntToStr(AError);
  return std::u16string(Buffer, Length);
}

HANDLE StdOutHandle() {
  return GetStdHandle(STD_OUTPUT_HANDLE);
}

bool IsUsable(HANDLE AHandle) {
  return AHandle != nullptr && AHandle != INVALID_HANDLE_VALUE;
}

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

// While a walk runs, the directory it is in: the files it reports, and the directories above,
// are given to the system from the top of that walk.
const TDirectory* gFileBase = nullptr;

}  // namespace

// The path a walk began at, as the program shows it and in its verbatim form, both ending in
// the separator. Every path below it that the walk builds is the shown form followed by
// names as the enumeration returned them, and reaches the system as the verbatim form
// followed by the same names.
struct TWalkTop {
  std::u16string Shown;
  std::u16string System;

  // The path the system is given for APath, as the program shows it, in the walk that
  // ADirectory (nullptr for none) was reached in: the verbatim form of the top followed by
  // the rest of APath when it lies below the top, otherwise APath's own verbatim form.
  static std::u16string SystemPath(const TDirectory* ADirectory, const std::u16string& APath) {
    const TWalkTop* Top = ADirectory ? ADirectory->FTop.get() : nullptr;
    if (Top && APath.starts_with(Top->Shown)) return Top->System + APath.substr(Top->Shown.size());
    return VerbatimPath(APath);
  }
};

void Startup(int, char**) {
  // Errors end the run with a report on standard error; the system shows no dialogs.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

std::vector<std::u16string> Arguments() {
  // The C runtime's argv follows other quoting rules; the raw command line is split here.
  std::vector<std::u16string> Items =
      SplitCommandLine(reinterpret_cast<const char16_t*>(GetCommandLineW()));
  if (!Items.empty()) Items.erase(Items.begin());
  return Items;
}

std::u16string ExecutablePath() {
  std::u16string Buffer(MAX_PATH, u'\0');
  for (;;) {
    DWORD Length =
        GetModuleFileNameW(nullptr, Wide(Buffer.data()), static_cast<DWORD>(Buffer.size()));
    if (Length == 0) return {};
    if (Length < Buffer.size()) {
      Buffer.resize(Length);
      return Buffer;
    }
    Buffer.resize(Buffer.size() * 2);  // the name was cut short
  }
}

const TPathRules& PathRules() {
  return kWindowsPathRules;
}

std::u16string_view LineEnd() {
  return u"\r\n";
}

namespace {

// Appends the conversion of ABytes, at most kMaxPiece of them, from ACodePage to AText.
void AppendConverted(UINT ACodePage, std::string_view ABytes, std::u16string& AText) {
  if (ABytes.empty()) return;
  const int Bytes = static_cast<int>(ABytes.size());
  const size_t Old = AText.size();
  // The code pages a system uses for files (single- and double-byte ones, UTF-8) give at most
  // one unit per byte, so room for that is made and the conversion writes in place; a code
  // page that needs more is measured first.
  AText.resize(Old + ABytes.size());
  int Units =
      MultiByteToWideChar(ACodePage, 0, ABytes.data(), Bytes, Wide(AText.data() + Old), Bytes);
  if (Units == 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
    Units = MultiByteToWideChar(ACodePage, 0, ABytes.data(), Bytes, nullptr, 0);
    AText.resize(Old + static_cast<size_t>(std::max(Units, 0)));
    Units =
        MultiByteToWideChar(ACodePage, 0, ABytes.data(), Bytes, Wide(AText.data() + Old), Units);
  }
  AText.resize(Old + static_cast<size_t>(std::max(Units, 0)));
}

}  // namespace

struct TTextDecoder::TImpl {
  bool System = true;     // the ANSI code page, read when the first file is decoded
  bool Resolved = false;  // the code page's kind below is known
  UINT CodePage = CP_ACP;
  bool Utf8 = false;
  TLeadBytes Lead = {};  // the lead bytes of a double-byte code page
  std::string Padded;    // a part of UTF-8 with the padding that stands for what follows it

  void Resolve() {
    if (Resolved) return;
    Resolved = true;
    if (System) CodePage = GetACP();
    Utf8 = CodePage == CP_UTF8;
    CPINFO Info;
    if (Utf8 || !GetCPInfo(CodePage, &Info) || Info.MaxCharSize == 1) return;
    for (int I = 0; I + 1 < MAX_LEADBYTES && Info.LeadByte[I] != 0; I += 2)
      for (int Byte = Info.LeadByte[I]; Byte <= Info.LeadByte[I + 1]; ++Byte)
        Lead[Byte] = true;
  }

  // Decodes a part of at most kMaxPiece bytes (plus what an earlier part left) as Decode does.
  size_t DecodePart(std::string_view ABytes, bool ALast, std::u16string& AText) {
    if (ALast) {
      AppendConverted(CodePage, ABytes, AText);
      return ABytes.size();
    }
    if (!Utf8) {
      const size_t Taken = ABytes.size() - DoubleByteCarryLength(ABytes, Lead);
      AppendConverted(CodePage, ABytes.substr(0, Taken), AText);
      return Taken;
    }
    const std::string_view Head = ABytes.substr(0, Utf8Cut(ABytes));
    if (!Utf8EndsInOpenCharacter(Head)) {
      AppendConverted(CodePage, Head, AText);
      return Head.size();
    }
    // A character still open at the cut is closed there by the byte that begins the next
    // part, which no conversion takes as part of it; spaces in its place convert the same way
    // and are taken off again. Only bad bytes next to a cut come this way.
    constexpr size_t kPadding = 4;
    Padded.assign(Head);
    Padded.append(kPadding, ' ');
    AppendConverted(CodePage, Padded, AText);
    for (size_t I = 0; I < kPadding && !AText.empty() && AText.back() == u' '; ++I)
      AText.pop_back();
    return Head.size();
  }
};

TTextDecoder::TTextDecoder() : FImpl(new TImpl) {}

TTextDecoder::TTextDecoder(const std::string& ACodePage) : FImpl(new TImpl) {
  FImpl->System = false;
  UINT CodePage = 0;
  for (char Digit : ACodePage)
    if (Digit >= '0' && Digit <= '9') CodePage = CodePage * 10 + static_cast<UINT>(Digit - '0');
  FImpl->CodePage = CodePage;
}

TTextDecoder::TTextDecoder(TTextDecoder&& AOther) noexcept : FImpl(AOther.FImpl) {
  AOther.FImpl = nullptr;
}

TTextDecoder& TTextDecoder::operator=(TTextDecoder&& AOther) noexcept {
  std::swap(FImpl, AOther.FImpl);
  return *this;
}

TTextDecoder::~TTextDecoder() {
  delete FImpl;
}

void TTextDecoder::Restart() {
  FImpl->Resolve();  // the conversions keep no state from one call to the next
}

size_t TTextDecoder::Decode(std::string_view ABytes, bool ALast, std::u16string& AText) {
  FImpl->Resolve();
  // One conversion takes an int length; a longer piece goes in parts cut the same way.
  size_t Taken = 0;
  while (ABytes.size() - Taken > kMaxPiece)
    Taken += FImpl->DecodePart(ABytes.substr(Taken, kMaxPiece), false, AText);
  return Taken + FImpl->DecodePart(ABytes.substr(Taken), ALast, AText);
}

void AppendEncodedOutput(std::u16string_view AText, bool AConsole, std::string& ABytes) {
  AppendEncoded(AConsole ? GetConsoleOutputCP() : CP_ACP, AText, ABytes);
}

bool OutputKeepsAscii(bool) {
  return false;  // every code page goes through the system's conversion
}

std::string EncodeErrorReport(std::u16string_view AText) {
  std::string Bytes;
  AppendEncoded(CP_OEMCP, AText, Bytes);
  return Bytes;
}

bool StdOutIsConsole() {
  DWORD Mode;
  return GetConsoleMode(StdOutHandle(), &Mode) != 0;
}

int WriteStdOut(const char* ABytes, size_t ALength) {
  HANDLE Out = StdOutHandle();
  if (!IsUsable(Out)) return kNoStdOut;
  while (ALength > 0) {
    DWORD Slice = static_cast<DWORD>(std::min<size_t>(ALength, kMaxWrite));
    DWORD Written = 0;
    if (!WriteFile(Out, ABytes, Slice, &Written, nullptr)) {
      int Error = static_cast<int>(GetLastError());
      return Error != 0 ? Error : kShortWrite;
    }
    if (Written == 0) return kShortWrite;
    ABytes += Written;
    ALength -= Written;
  }
  return 0;
}

std::u16string WriteErrorMessage(int ACode) {
  switch (ACode) {
    // A standard output handle that the system does not know is as good as none.
    case kNoStdOut:
    case ERROR_INVALID_HANDLE:
      return InOutErrorMessage(105);
    case kShortWrite:
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return InOutErrorMessage(101);
    default:
      return InOutErrorMessage(ACode);
  }
}

void WriteStdErr(std::string_view ABytes) {
  HANDLE Err = GetStdHandle(STD_ERROR_HANDLE);
  if (!IsUsable(Err)) return;
  while (!ABytes.empty()) {
    DWORD Slice = static_cast<DWORD>(std::min<size_t>(ABytes.size(), kMaxWrite));
    DWORD Written = 0;
    if (!WriteFile(Err, ABytes.data(), Slice, &Written, nullptr) || Written == 0) return;
    ABytes.remove_prefix(Written);
  }
}

TInputFile::~TInputFile() {
  if (FHandle != -1) CloseHandle(reinterpret_cast<HANDLE>(FHandle));
}

bool TInputFile::Open(const std::u16string& AFileName, std::u16string& AError) {
  // Share mode 0: the open fails while anyone else has the file open, and holds it
  // against everyone else while we read it.
  HANDLE File = CreateFileW(Wide(TWalkTop::SystemPath(gFileBase, AFileName)), GENERIC_READ, 0,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (File == INVALID_HANDLE_VALUE) {
    AError = SystemMessage(GetLastError());
    return false;
  }
  FHandle = reinterpret_cast<intptr_t>(File);
  return true;
}

int64_t TInputFile::Size() {
  LARGE_INTEGER Size;
  if (!GetFileSizeEx(reinterpret_cast<HANDLE>(FHandle), &Size)) return 0;
  return Size.QuadPart;
}

int64_t TInputFile::Read(char* ABuffer, size_t ALength) {
  DWORD Slice = static_cast<DWORD>(std::min<size_t>(ALength, kMaxPiece));
  DWORD Got = 0;
  if (!ReadFile(reinterpret_cast<HANDLE>(FHandle), ABuffer, Slice, &Got, nullptr)) return -1;
  return Got;
}

bool MayLeadBack(const TSearchRec& AEntry) {
  // Only a junction, a directory link or a mounted folder can lead to a directory elsewhere.
  return (AEntry.Attr & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Directories are found by their paths here: a TDirectory holds no handle of its own, only
// the top of its walk, which its paths are given to the system from.
TDirectory& TDirectory::operator=(TDirectory&& AOther) noexcept {
  FHandle = AOther.FHandle;
  FTop = std::move(AOther.FTop);
  return *this;
}

TDirectory::~TDirectory() = default;

bool TDirectory::Open(const std::u16string& APath, std::u16string&) {
  auto Top = std::make_shared<TWalkTop>();
  Top->Shown = APath;
  Top->System = VerbatimPath(APath);
  if (APath.ends_with(u'\\')) IncludeTrailingChar(Top->System, u'\\');
  FTop = std::move(Top);
  return true;
}

bool TDirectory::OpenChild(const TDirectory& AParent, const std::u16string&,
                           const std::u16string&) {
  FTop = AParent.FTop;
  return true;
}

bool TDirectory::OpenParent(const TDirectory& AChild, const std::u16string&, const TDirectoryId*) {
  FTop = AChild.FTop;
  return true;
}

namespace {

// The identity of the directory that the system finds at ASystemPath.
bool IdentityAt(const std::u16string& ASystemPath, TDirectoryId& AId) {
  // Opening the directory itself (which follows junctions and links to their target)
  // needs backup semantics; no access rights are asked for, and no one is locked out.
  HANDLE Dir =
      CreateFileW(Wide(ASystemPath), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (Dir == INVALID_HANDLE_VALUE) return false;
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
  CloseHandle(Dir);
  if (!Known) return false;
  Id.FinalName = std::move(Name);
  AId = std::move(Id);
  return true;
}

}  // namespace

bool TDirectory::Identity(const std::u16string& APath, TDirectoryId& AId) const {
  return IdentityAt(TWalkTop::SystemPath(this, APath), AId);
}

bool DirectoryIdentity(const std::u16string& APath, TDirectoryId& AId) {
  return IdentityAt(TWalkTop::SystemPath(gFileBase, APath), AId);
}

void SetFileBase(const TDirectory* ADirectory, const std::u16string*) {
  // Files are opened by their whole paths, given to the system from the top of the walk.
  gFileBase = ADirectory;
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

bool TDirectoryEnum::Open(const TDirectory& ADirectory, const std::u16string& APath,
                          std::u16string& AError) {
  FImpl = new TImpl;
  const std::u16string Path = TWalkTop::SystemPath(&ADirectory, APath);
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

}  // namespace platform
