// The process start-up of the Windows platform layer: the system's error dialogs turned off,
// the command line split, the program's own path, Ctrl-C handed to a handler of the
// program's, and the processors the process may run on.
//
// The program's UTF-16 text is the system's own, so the command line and the path pass
// through unchanged.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <thread>

#include "CommandLine.h"
#include "Platform-win32.h"
#include "Platform.h"

namespace platform {

namespace {

// Set before the handler is installed, and read only by it.
TInterruptHandler gInterrupt = nullptr;

// The console calls this on a thread of its own; TRUE keeps the process alive.
BOOL WINAPI Interrupted(DWORD AEvent) {
  if (AEvent != CTRL_C_EVENT && AEvent != CTRL_BREAK_EVENT) return FALSE;
  gInterrupt();
  return TRUE;
}

}  // namespace

int InterruptStatus() noexcept {
  return 130;  // as a POSIX shell shows a run that Ctrl-C ended
}

void OnInterrupt(TInterruptHandler AHandler) {
  gInterrupt = AHandler;
  SetConsoleCtrlHandler(Interrupted, TRUE);
}

void Startup(int, char**) {
  // Errors end the run with a report on standard error; the system shows no dialogs.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

void KeepMemoryForThreads() {
  // The process heap has no such settings.
}

void GiveMemoryBack() {
  // Nor these.
}

void TrimMemory() {
  HeapCompact(GetProcessHeap(), 0);
}

unsigned AllowedProcessors() noexcept {
  // The mask is of the process's processor group; a process whose threads run in several
  // groups has none (both masks come back 0), and then the system's count stands.
  DWORD_PTR Process = 0;
  DWORD_PTR System = 0;
  unsigned Count = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &Process, &System))
    Count = static_cast<unsigned>(std::popcount(static_cast<uintptr_t>(Process)));
  if (Count == 0) Count = std::thread::hardware_concurrency();
  return std::max(Count, 1u);
}

size_t ReserveDescriptors(size_t) {
  // The walk holds directories by their paths, and handles have no limit of this kind.
  return SIZE_MAX;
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

}  // namespace platform
