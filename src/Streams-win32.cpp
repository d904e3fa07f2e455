// The standard streams of the Windows platform layer: standard output, checked write by
// write, and standard error.

#include <algorithm>

#include "Errors.h"
#include "Platform-win32.h"
#include "Platform.h"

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

}  // namespace platform
