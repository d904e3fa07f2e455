// Pipeline: the process's stop flag and the default number of workers.

#include "Pipeline.h"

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
  const unsigned Count = std::thread::hardware_concurrency();
  return Count > 0 ? Count : 1;
}
