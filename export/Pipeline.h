// Pipeline: an ordered parallel stage. The thread that hands out jobs numbers them as they
// come; workers turn jobs into results, each worker with state of its own; the results are
// written strictly in the order of the numbers, so the output is the output of a plain loop
// over the jobs whatever the number of workers and however long each job takes.
//
// The writer is the thread that hands out the jobs: Submit first writes every result that is
// ready in order, and Finish writes the rest. At most a bound of jobs are handed out and not
// yet written; when the bound is reached, Submit waits for the oldest of them, writes it and
// goes on. Memory therefore holds at most the bound's worth of jobs and results, whatever the
// number of jobs. Waiting for the oldest job never deadlocks: workers take jobs in their order,
// so the oldest unwritten job is always being worked on or done, and nothing later can hold it
// up. With one worker there is no thread at all: Submit does the work and writes it at once,
// exactly as a plain loop would.
//
// Stop: a stop flag (the process's, which a signal handler may set, or one of the caller's)
// and Stop() end the stage. Workers take no further job, waits give up within kStopPoll, and
// the writer writes no further result: what was written is whole results only. A result is
// written by one call of the writer, so a stop comes between results, never inside one.
//
// A job's work that throws does not end the stage: the exception is handed to the writer with
// that job's result, at the job's place in the order. An exception from the writer (a closed
// output, say) stops the workers and leaves Submit or Finish.

#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

/// A request to stop that a signal handler may make: setting and reading it are lock-free.
class TStopFlag {
 public:
  constexpr TStopFlag() noexcept = default;
  TStopFlag(const TStopFlag&) = delete;
  TStopFlag& operator=(const TStopFlag&) = delete;

  /// Asks every stage that watches this flag to stop; safe in a signal handler.
  void Request() noexcept { FRequested.store(true, std::memory_order_relaxed); }
  /// True once a stop was asked for.
  bool Requested() const noexcept { return FRequested.load(std::memory_order_relaxed); }

 private:
  static_assert(std::atomic<bool>::is_always_lock_free,
                "a signal handler may only touch a lock-free atomic");
  std::atomic<bool> FRequested{false};
};

/// The process's stop flag, set by RequestStop; a pipeline watches it unless given its own.
TStopFlag& ProcessStopFlag() noexcept;

/// Asks the process to stop (Ctrl-C, say): async-signal-safe, it only sets ProcessStopFlag.
void RequestStop() noexcept;

/// The number of workers when none is asked for: the hardware's threads, at least one.
unsigned DefaultWorkerCount() noexcept;

/// How often a waiting thread looks at the stop flag, which a signal handler cannot notify.
inline constexpr std::chrono::milliseconds kStopPoll{20};

/// How many times a waiting thread yields before it sleeps.
inline constexpr int kSpins = 100;

/// An ordered parallel stage. TWorker is the state one worker owns (its scanner, decoder and
/// buffers, say), with void Work(const TJob&, TResult&); TResult is reused from job to job,
/// so Work must replace all of it.
template <class TJob, class TResult, class TWorker>
class TOrderedPipeline {
 public:
  /// Makes one worker's state; called once per worker, before any work.
  using TMakeWorker = std::function<std::unique_ptr<TWorker>()>;
  /// Writes one job's result; AError is what its work threw, or null.
  using TWrite = std::function<void(const TJob& AJob, TResult& AResult, std::exception_ptr AError)>;

  /// A stage of AWorkers workers made by AMakeWorker (one means no thread), with at most ABound
  /// jobs handed out and not yet written, whose results go to AWrite; it watches AStop.
  TOrderedPipeline(unsigned AWorkers, size_t ABound, const TMakeWorker& AMakeWorker, TWrite AWrite,
                   const TStopFlag& AStop = ProcessStopFlag())
      : FWrite(std::move(AWrite)), FStop(AStop), FSlots(AWorkers > 1 && ABound > 1 ? ABound : 1) {
    const unsigned Count = AWorkers > 1 ? AWorkers : 1;
    for (unsigned I = 0; I < Count; ++I)
      FWorkers.push_back(AMakeWorker());
    if (Count == 1) return;
    try {
      for (auto& Worker : FWorkers)
        FThreads.emplace_back([this, State = Worker.get()] { RunWorker(*State); });
    } catch (...) {
      EndWorkers();
      throw;
    }
  }

  TOrderedPipeline(const TOrderedPipeline&) = delete;
  TOrderedPipeline& operator=(const TOrderedPipeline&) = delete;

  /// Stops the workers (a job being worked on is finished first) and waits for them.
  ~TOrderedPipeline() { EndWorkers(); }

  /// Hands out AJob as the next job, after writing what is ready; false, with the job
  /// dropped, once the stage has stopped.
  bool Submit(TJob AJob) {
    if (Inline()) return RunInline(std::move(AJob));
    std::unique_lock Lock(FLock);
    WriteReady(Lock);
    while (!FStopping && FHanded - FWritten == FSlots.size()) {
      if (!Await(Lock, FDone, [this] { return Oldest().Done.load(); })) break;
      WriteReady(Lock);
    }
    if (FStopping) return false;
    TSlot& Slot = FSlots[FHanded % FSlots.size()];
    Slot.Job = std::move(AJob);
    Slot.Done = false;
    ++FHanded;
    FReady.notify_one();
    return true;
  }

  /// Writes every job handed out, in order; false when the stage stopped before all were.
  bool Finish() {
    if (Inline()) return !Stopped();
    std::unique_lock Lock(FLock);
    while (FWritten < FHanded) {
      if (!Await(Lock, FDone, [this] { return Oldest().Done.load(); })) return false;
      WriteReady(Lock);
    }
    return !FStopping;
  }

  /// Stops the stage: no further job is worked on or written. Any thread may call it, but not
  /// a signal handler (that sets the stop flag).
  void Stop() {
    std::lock_guard Lock(FLock);
    StopLocked();
  }

  /// True once the stage has stopped, by Stop, the stop flag or a writer's exception.
  bool Stopped() {
    std::lock_guard Lock(FLock);
    if (FStop.Requested()) StopLocked();
    return FStopping;
  }

  /// The number of workers (one when the work runs on the caller's thread).
  size_t Workers() const { return FWorkers.size(); }

 private:
  /// A job, its result, and whether the work is done; job K lives in slot K % the bound.
  struct TSlot {
    TJob Job{};
    TResult Result{};
    std::exception_ptr Error;
    std::atomic<bool> Done = false;
  };

  bool Inline() const { return FThreads.empty(); }
  TSlot& Oldest() { return FSlots[FWritten % FSlots.size()]; }

  void StopLocked() {
    if (FStopping) return;
    FStopping = true;
    FReady.notify_all();
    FDone.notify_all();
  }

  // True when a wait is over: APredicate holds, or the stage stops.
  template <class TPredicate>
  bool Settled(TPredicate& APredicate) const {
    return APredicate() || FStopping || FStop.Requested();
  }

  // Waits on ACondition until APredicate holds (true) or the stage stops (false). The stop
  // flag cannot wake a wait, so a wait looks at it every kStopPoll. Before it sleeps, a wait
  // gives the processor away a few times, looking at APredicate without the lock: most files
  // take less time than a sleep and a wake-up, and a stage that slept at each one, or that
  // took the lock to look, spent its time switching threads. A predicate therefore reads
  // only atomics and what the waiting thread itself writes.
  template <class TPredicate>
  bool Await(std::unique_lock<std::mutex>& ALock, std::condition_variable& ACondition,
             TPredicate APredicate) {
    for (;;) {
      if (FStop.Requested()) StopLocked();
      if (FStopping) return false;
      if (APredicate()) return true;
      ALock.unlock();
      for (int Spin = 0; Spin < kSpins && !Settled(APredicate); ++Spin)
        std::this_thread::yield();
      ALock.lock();
      // Looked at again under the lock: a notice given since the last look is not lost.
      if (!Settled(APredicate)) ACondition.wait_for(ALock, kStopPoll);
    }
  }

  // Writes the results that are done, oldest first, up to the first that is not. The slot
  // being written is no one else's: its job is neither handed out again nor taken until
  // FWritten passes it. The lock is not held while the writer runs.
  void WriteReady(std::unique_lock<std::mutex>& ALock) {
    while (FWritten < FHanded && Oldest().Done) {
      if (FStop.Requested()) StopLocked();
      if (FStopping) return;
      TSlot& Slot = Oldest();
      ALock.unlock();
      try {
        FWrite(Slot.Job, Slot.Result, std::exchange(Slot.Error, nullptr));
      } catch (...) {
        ALock.lock();
        StopLocked();
        throw;
      }
      ALock.lock();
      Slot.Done = false;
      ++FWritten;
    }
  }

  // One worker's loop: takes the jobs in their order and does each outside the lock.
  void RunWorker(TWorker& AWorker) {
    std::unique_lock Lock(FLock);
    while (Await(Lock, FReady, [this] { return FTaken < FHanded; })) {
      TSlot& Slot = FSlots[FTaken++ % FSlots.size()];
      Lock.unlock();
      Slot.Error = Work(AWorker, Slot);
      Lock.lock();
      Slot.Done = true;
      if (&Slot == &Oldest()) FDone.notify_one();
    }
  }

  static std::exception_ptr Work(TWorker& AWorker, TSlot& ASlot) {
    try {
      AWorker.Work(ASlot.Job, ASlot.Result);
    } catch (...) {
      return std::current_exception();
    }
    return nullptr;
  }

  // One worker: the job is done and written on the caller's thread, as a plain loop does.
  bool RunInline(TJob AJob) {
    if (Stopped()) return false;
    TSlot& Slot = FSlots.front();
    Slot.Job = std::move(AJob);
    std::exception_ptr Error = Work(*FWorkers.front(), Slot);
    try {
      FWrite(Slot.Job, Slot.Result, std::move(Error));
    } catch (...) {
      Stop();
      throw;
    }
    return true;
  }

  void EndWorkers() {
    Stop();
    for (std::thread& Thread : FThreads)
      Thread.join();
    FThreads.clear();
  }

  TWrite FWrite;
  const TStopFlag& FStop;
  std::vector<std::unique_ptr<TWorker>> FWorkers;
  std::vector<TSlot> FSlots;
  // Both change under the lock; a wait may read them without it.
  std::atomic<uint64_t> FHanded = 0;    // jobs handed out
  std::atomic<uint64_t> FTaken = 0;     // jobs taken by a worker
  uint64_t FWritten = 0;                // jobs written
  std::atomic<bool> FStopping = false;  // changes under the lock; a wait may read it without
  std::mutex FLock;
  std::condition_variable FReady;  // a job was handed out, or the stage stops
  std::condition_variable FDone;   // the oldest job is done, or the stage stops
  std::vector<std::thread> FThreads;
};
