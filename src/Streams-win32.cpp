// The standard streams of the Windows platform layer: standard output, checked write by
// write, and standard error.

#include <algorithm>

#include "Errors.h"
#include "Platform-win32.h"
#include "Platform.h"
#include "Utf8.h"

namespace platform {

namespace {

// Error codes of WriteStdOut that are not the system's: the process has no standard
// output handle, or a write took fewer bytes than it was given.
constexpr int kNoStdOut = -1;
constexpr int kShortWrite = -2;

// Standard output writes go in slices small enough for any console.
constexpr DWORD kMaxWrite = kMaxStdOutWrite;

HANDLE StdOutHandle() {
  return GetStdHandle(STD_OUTPUT_HANDLE);
}

bool IsUsable(HANDLE AHandle) {
  return AHandle != nullptr && AHandle != INVALID_HANDLE_VALUE;
}

}  // namespace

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

std::u16string_view LineEnd() {
  return u"\r\n";
}

bool IsClosedPipe(int ACode) {
  // The reader closed the pipe (ERROR_NO_DATA; Wine says ERROR_PIPE_NOT_CONNECTED), or it is
  // gone altogether.
  return ACode == ERROR_NO_DATA || ACode == ERROR_PIPE_NOT_CONNECTED || ACode == ERROR_BROKEN_PIPE;
}

namespace {

// The output file that SendOutputBeside made, and the path it is to take.
std::u16string gOutputTemp;
std::u16string gOutputPath;
HANDLE gOutputHandle = INVALID_HANDLE_VALUE;

void CloseOutputHandle() {
  if (gOutputHandle == INVALID_HANDLE_VALUE) return;
  CloseHandle(gOutputHandle);
  gOutputHandle = INVALID_HANDLE_VALUE;
  SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
}

}  // namespace

bool SendOutputBeside(const std::u16string& APath, std::u16string& AError) {
  const size_t Slash = APath.find_last_of(u"\\/:");
  const std::u16string Dir =
      Slash == std::u16string::npos ? std::u16string() : APath.substr(0, Slash + 1);
  const std::u16string Name = Slash == std::u16string::npos ? APath : APath.substr(Slash + 1);
  for (unsigned Attempt = 0; Attempt < 100; ++Attempt) {
    std::u16string Temp = Dir + u"." + Name + u"." +
                          IntToStr(static_cast<int64_t>(GetCurrentProcessId())) + u"-" +
                          IntToStr(static_cast<int64_t>(GetTickCount64() + Attempt));
    HANDLE File = CreateFileW(Wide(Temp), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (File == INVALID_HANDLE_VALUE) {
      const DWORD Error = GetLastError();
      if (Error == ERROR_FILE_EXISTS || Error == ERROR_ALREADY_EXISTS) continue;
      AError = SystemMessage(Error);
      return false;
    }
    gOutputHandle = File;
    SetStdHandle(STD_OUTPUT_HANDLE, File);
    gOutputTemp = std::move(Temp);
    gOutputPath = APath;
    return true;
  }
  AError = SystemMessage(ERROR_FILE_EXISTS);
  return false;
}

bool KeepOutput(std::u16string& AError) {
  if (gOutputTemp.empty()) return true;
  const bool Flushed = FlushFileBuffers(gOutputHandle) != 0;
  const DWORD FlushError = Flushed ? 0 : GetLastError();
  CloseOutputHandle();
  if (!Flushed || !MoveFileExW(Wide(gOutputTemp), Wide(gOutputPath),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    AError = SystemMessage(Flushed ? GetLastError() : FlushError);
    DeleteFileW(Wide(gOutputTemp));
    gOutputTemp.clear();
    return false;
  }
  gOutputTemp.clear();
  return true;
}

void DropOutput() {
  if (gOutputTemp.empty()) return;
  CloseOutputHandle();
  DeleteFileW(Wide(gOutputTemp));
  gOutputTemp.clear();
}

bool ReadStandardInput(std::string& ABytes, std::u16string& AError) {
  HANDLE In = GetStdHandle(STD_INPUT_HANDLE);
  if (!IsUsable(In)) return true;  // no standard input: nothing to read
  char Buffer[1 << 16];
  for (;;) {
    DWORD Got = 0;
    if (!ReadFile(In, Buffer, sizeof Buffer, &Got, nullptr)) {
      const DWORD Error = GetLastError();
      if (Error == ERROR_BROKEN_PIPE || Error == ERROR_HANDLE_EOF) return true;
      AError = SystemMessage(Error);
      return false;
    }
    if (Got == 0) return true;
    ABytes.append(Buffer, Got);
  }
}

std::u16string NameOfListed(std::string_view ABytes) {
  return DecodeUtf8(ABytes, TInvalidBytes::Replace);
}

}  // namespace platform
