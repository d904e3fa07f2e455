// The process start-up of the POSIX platform layer: the locale, the signals and standard
// handles the other concerns prepare, the arguments and the program's own path.

#include <unistd.h>

#include <climits>

#include "Platform-posix.h"
#include "Platform.h"

namespace platform {

namespace {

std::vector<std::string> gArguments;

}  // namespace

void Startup(int argc, char** argv) {
  StartCodeset();
  StartStreams();
  gArguments.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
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
