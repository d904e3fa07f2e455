// The process start-up of the POSIX platform layer: the locale, the signals and standard
// handles the other concerns prepare, the arguments, the program's own path, SIGINT,
// SIGTERM and SIGHUP handed to a handler of the program's, and the processors the process
// may run on.

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <new>
#include <thread>

#include "CpuQuota.h"
#include "Platform-posix.h"
#include "Platform.h"

namespace platform {

namespace {

std::vector<std::string> gArguments;

// Set before the handler is installed, and read only by it.
TInterruptHandler gInterrupt = nullptr;

// The signal that interrupted the run last.
volatile sig_atomic_t gSignal = SIGINT;

void Interrupted(int ASignal) {
  gSignal = ASignal;
  gInterrupt();
}

// The whole of a small file that has no size to tell, such as those of /proc and of the
// control groups, in AText; false when it cannot be opened or read.
bool ReadSmallFile(const std::string& APath, std::string& AText) {
  const int File = open(APath.c_str(), O_RDONLY | O_CLOEXEC);
  if (File < 0) return false;
  AText.clear();
  char Buffer[4096];
  ssize_t Got;
  while ((Got = read(File, Buffer, sizeof Buffer)) != 0) {
    if (Got > 0) {
      AText.append(Buffer, static_cast<size_t>(Got));
    } else if (errno != EINTR) {
      break;
    }
  }
  close(File);
  return Got == 0;
}

// The processors in the calling thread's affinity mask: the one the process started with
// (as taskset sets it for a program it starts), which each thread it starts inherits; 0 when
// the system cannot tell. The mask is asked for in sets of growing size, as a machine may
// number more processors than one cpu_set_t holds.
unsigned AffinityProcessors() {
#ifdef CPU_COUNT_S
  for (size_t Sets = 1; Sets <= 64; Sets *= 2) {
    std::vector<cpu_set_t> Mask(Sets);
    const size_t Size = Sets * sizeof(cpu_set_t);
    if (sched_getaffinity(0, Size, Mask.data()) == 0)
      return static_cast<unsigned>(CPU_COUNT_S(Size, Mask.data()));
    if (errno != EINVAL) break;  // EINVAL: the set is smaller than the kernel's
  }
#endif
  return 0;
}

// The processors that the CPU quotas of the process's control group and of those above it
// allow; 0 when none sets one, or the groups cannot be read.
unsigned QuotaAllowance() {
  std::string Groups;
  if (!ReadSmallFile("/proc/self/cgroup", Groups)) return 0;
  return CgroupProcessors(UnifiedCgroup(Groups), [](std::string_view AGroup, std::string& AText) {
    std::string Path = "/sys/fs/cgroup";
    if (AGroup != "/") Path += AGroup;
    return ReadSmallFile(Path + "/cpu.max", AText);
  });
}

}  // namespace

unsigned AllowedProcessors() noexcept {
  unsigned Count = 0;
  unsigned Quota = 0;
  try {
    Count = AffinityProcessors();
    Quota = QuotaAllowance();
  } catch (const std::bad_alloc&) {
    // What there was no memory to read sets no bound.
  }
  if (Count == 0) Count = std::thread::hardware_concurrency();
  if (Quota > 0 && (Count == 0 || Quota < Count)) Count = Quota;
  return std::max(Count, 1u);
}

void OnInterrupt(TInterruptHandler AHandler) {
  gInterrupt = AHandler;
  struct sigaction Action = {};
  Action.sa_handler = Interrupted;
  sigemptyset(&Action.sa_mask);
  // A write to a slow reader goes on after the handler: the run ends between two records.
  Action.sa_flags = SA_RESTART;
  // timeout, CI runners and service managers end a run with SIGTERM, a closed terminal with
  // SIGHUP: each ends it as Ctrl-C does, between two records.
  for (const int Signal : {SIGINT, SIGTERM, SIGHUP})
    sigaction(Signal, &Action, nullptr);
}

int InterruptStatus() noexcept {
  return 128 + gSignal;
}

void Startup(int argc, char** argv) {
  StartCodeset();
  StartStreams();
  gArguments.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void KeepMemoryForThreads() {
#ifdef __GLIBC__
  rlimit Space;
  if (getrlimit(RLIMIT_AS, &Space) == 0 && Space.rlim_cur != RLIM_INFINITY) {
    // Under a limit of address space, each thread's own heap (64 MB of space reserved up
    // front) and stack (the stack limit, often 8 MB) would take from what a large file needs:
    // the threads share one heap instead, and take stacks of 1 MB, as threads have on
    // Windows; what is freed goes back as usual. A file that fits a run of one thread then
    // fits a run of many when it is read alone.
    mallopt(M_ARENA_MAX, 1);
    pthread_attr_t Attributes;
    if (pthread_attr_init(&Attributes) == 0) {
      size_t Stack = 0;
      if (pthread_getattr_default_np(&Attributes) == 0 &&
          pthread_attr_getstacksize(&Attributes, &Stack) == 0 && Stack > (1u << 20) &&
          pthread_attr_setstacksize(&Attributes, 1u << 20) == 0)
        pthread_setattr_default_np(&Attributes);
      pthread_attr_destroy(&Attributes);
    }
    return;
  }
  // Heaps grow 64 MB at a time and are never trimmed, and blocks up to 2 MB come from them.
  // A larger block (the text of a large file, say) has a mapping of its own, unmapped when it
  // is freed: its pages go back by the thread that frees it, while the others work, rather
  // than all at once when the process exits.
  mallopt(M_TOP_PAD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
  mallopt(M_MMAP_THRESHOLD, 2 << 20);
#endif
}

void TrimMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

void GiveMemoryBack() {
#ifdef __GLIBC__
  // A heap's free top beyond 4 MB is given back each time a block next to it is freed.
  mallopt(M_TOP_PAD, 0);
  mallopt(M_TRIM_THRESHOLD, 4 << 20);
#endif
}

size_t ReserveDescriptors(size_t ADescriptors) {
  rlimit Limit;
  if (getrlimit(RLIMIT_NOFILE, &Limit) != 0) return 0;
  const auto Wanted = static_cast<rlim_t>(ADescriptors);
  if (Limit.rlim_cur != RLIM_INFINITY && Limit.rlim_cur < Wanted) {
    rlimit Raised = Limit;
    Raised.rlim_cur = Limit.rlim_max == RLIM_INFINITY ? Wanted : std::min(Wanted, Limit.rlim_max);
    if (setrlimit(RLIMIT_NOFILE, &Raised) == 0) Limit = Raised;
  }
  const size_t Allowed = Limit.rlim_cur == RLIM_INFINITY || Limit.rlim_cur > SIZE_MAX
                             ? SIZE_MAX
                             : static_cast<size_t>(Limit.rlim_cur);
  // A descriptor numbered as high as the room asked for grows the table once, while the
  // process is still one thread; closing it leaves the table as it is.
  const size_t Highest = std::min(ADescriptors, Allowed);
  const int Any = open("/", O_RDONLY | O_CLOEXEC);
  if (Any >= 0 && Highest > 0 && Highest - 1 <= static_cast<size_t>(INT_MAX)) {
    const int High = fcntl(Any, F_DUPFD_CLOEXEC, static_cast<int>(Highest - 1));
    if (High >= 0) close(High);
  }
  if (Any >= 0) close(Any);
  return Allowed;
}

std::vector<std::u16string> Arguments() {
  std::vector<std::u16string> Result;
  for (const std::string& Argument : gArguments)
    Result.push_back(DecodeName(Argument));
  return Result;
}

std::u16string ExecutablePath() {
  std::string Buffer(PATH_MAX, '\0');
  for (;;) {
    ssize_t Length = readlink("/proc/self/exe", Buffer.data(), Buffer.size());
    if (Length < 0) return {};
    if (static_cast<size_t>(Length) < Buffer.size()) {
      Buffer.resize(static_cast<size_t>(Length));
      return DecodeName(Buffer);
    }
    Buffer.resize(Buffer.size() * 2);
  }
}

}  // namespace platform
