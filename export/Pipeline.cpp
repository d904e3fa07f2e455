// Pipeline: the process's stop flag and the default number of workers.

#include "Pipeline.h"

#include "Platform.h"

namespace {

// Constant-initialised, so a signal handler never meets it before it exists.
constinit TStopFlag GProcessStop;

}  // namespace

TStopFlag& ProcessStopFlag() noexcept {
  return GProcessStop;
}

void RequestStop() noexcept {
  GProcessStop.Request();
}

unsigned DefaultWorkerCount() noexcept {
  // A worker beyond the processors the process may run on only takes turns with the others,
  // and under a mask of one processor the plain loop of one worker is the fastest.
  return platform::AllowedProcessors();
}
