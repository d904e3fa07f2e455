// Pipeline: an ordered parallel stage. The thread that hands out jobs (the producer) numbers
// them as they come; workers turn jobs into results, each worker with state of its own; the
// results are written strictly in the order of the numbers, so the output is the output of a
// plain loop over the jobs whatever the number of workers and however long each job takes.
//
// Job K lives in slot K modulo the bound, a ring of slots: at most the bound of jobs are
// handed out and not yet written, and Submit waits while the ring is full (then until half of
// it is written, so that the producer is not woken at every job). Memory therefore holds at
// most the bound's worth of jobs and results, whatever the number of jobs. A result, and the
// room it grew, is handed back once written, and the next job taken reuses the one written
// last: the results a run holds are as many as were ever in flight at once, not one per
// slot, and each reuses room that is already the process's. Workers take jobs
// in their order, but for those handed out as urgent (a long one, say, that would otherwise
// start late and end the run alone), which are taken first. A worker that is free always
// takes a job while one waits, so the oldest unwritten job is soon being worked on and
// nothing later can hold it up for long: waiting for it never deadlocks, however slow it is.
//
// The writer is whichever worker finishes a job while no one is writing: it writes every
// result that is done in order, then goes back to work. So one thread at a time writes, in
// order, and no thread sleeps waiting for another to write. With one worker there is no
// thread at all: Submit does the work and writes it at once, exactly as a plain loop would.
//
// Each job's work is given a context (TJobContext) with the job's number. A job whose result
// grows large need not hold it all until it is done: through its context, its work may write
// ahead, which writes what it is given at once when that job is the oldest not yet written
// (everything before it is out) and no one else is writing, so that its place in the order is
// kept; at any other time it writes nothing and the work holds on. A write ahead is a write
// like any other: it runs on one thread at a time, in the jobs' order.
//
// Debug builds assert these rules where they hold: the jobs in flight stay within the ring, no
// write starts while another runs, and each write is of the oldest job not yet written.
//
// Stop: a stop flag (the process's, which a signal handler may set, or one of the caller's)
// and Stop() end the stage. Workers take no further job, waits give up within kStopPoll, and
// nothing further is written: what was written is whole writes only. A result is written by
// one call of the write function (after what its work wrote ahead, if anything), so a stop
// comes between two writes, never inside one.
//
// A job's work that throws does not end the stage: the exception is handed to the write
// function with that job's result, at the job's place in the order. What the write function
// throws (a closed output, say) stops the stage and leaves the next Submit or Finish.

#pragma once

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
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

/// The number of workers when none is asked for: the processors the process may run on (its
/// affinity mask, and its control group's CPU quota), at least one.
unsigned DefaultWorkerCount() noexcept;

/// How often a waiting thread looks at the stop flag, which a signal handler cannot notify.
inline constexpr std::chrono::milliseconds kStopPoll{20};

template <class TJob, class TResult, class TWorker>
class TOrderedPipeline;

/// The stage's turns at writing, as a job's context reaches them to write ahead.
class TWriteAheadTurns {
 public:
  /// Runs AWrite as a write of the job AJob, whose work is running, when the job is the oldest
  /// not yet written and no one is writing; false, having done nothing, otherwise.
  virtual bool WriteAheadOf(uint64_t AJob, const std::function<void()>& AWrite) = 0;

 protected:
  ~TWriteAheadTurns() = default;
};

/// What a job's work is given with the job: its number in the order, and whether and when it may
/// write part of its result ahead of the rest.
class TJobContext {
 public:
  /// The job numbered ANumber, which never writes ahead: work done on its own, whose result is
  /// written once it is done (a stage of one worker makes these).
  explicit TJobContext(uint64_t ANumber = 0) noexcept : FNumber(ANumber) {}

  /// The job's number: jobs are numbered from 0 as they are handed out.
  uint64_t Number() const noexcept { return FNumber; }
  /// True when the job may write ahead at all: in a stage of several workers.
  bool MayWriteAhead() const noexcept { return FTurns != nullptr; }
  /// Runs AWrite as a write of this job, ahead of the rest of its result, when the job is the
  /// oldest not yet written and no one is writing; false, having done nothing, otherwise (and
  /// always for a job that may not write ahead, or once the stage has stopped). What AWrite
  /// throws stops the stage, as a write's exception does. Only the job's work calls it, while
  /// it runs.
  bool WriteAhead(const std::function<void()>& AWrite) {
    return FTurns != nullptr && FTurns->WriteAheadOf(FNumber, AWrite);
  }

 private:
  template <class TJob, class TResult, class TWorker>
  friend class TOrderedPipeline;

  TJobContext(uint64_t ANumber, TWriteAheadTurns& ATurns) noexcept
      : FNumber(ANumber), FTurns(&ATurns) {}

  uint64_t FNumber;
  TWriteAheadTurns* FTurns = nullptr;  // the stage's, for a job that may write ahead
};

/// An ordered parallel stage. TWorker is the state one worker owns (its scanner, decoder and
/// buffers, say), with void Work(const TJob&, TResult&, TJobContext&); TResult is reused from
/// job to job, so Work must replace all of it (keeping its room is what the reuse is for). TJob
/// and TResult are default-constructible, TJob movable.
template <class TJob, class TResult, class TWorker>
class TOrderedPipeline final : private TWriteAheadTurns {
 public:
  /// Makes one worker's state; called once per worker, before any work.
  using TMakeWorker = std::function<std::unique_ptr<TWorker>()>;
  /// Writes one job's result; AError is what its work threw, or null. It runs on one thread
  /// at a time, in the jobs' order (a worker's, or with one worker the producer's).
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
        FThreads.emplace_back([this, &Worker] { RunWorker(Worker); });
    } catch (...) {
      // Where the system starts fewer threads than asked (a limit of memory or of processes),
      // the stage runs on those it started; the output is the same on any number.
      if (FThreads.empty()) {
        EndWorkers();
        throw;
      }
      FWorkers.resize(FThreads.size());
    }
  }

  TOrderedPipeline(const TOrderedPipeline&) = delete;
  TOrderedPipeline& operator=(const TOrderedPipeline&) = delete;

  /// Stops the workers (a job being worked on is finished first) and waits for them.
  ~TOrderedPipeline() { EndWorkers(); }

  /// Hands out AJob as the next job, waiting while the bound is reached; false, with the job
  /// dropped, once the stage has stopped (a write may still be running then: Finish waits for
  /// it). Rethrows what the write function threw.
  /// With AUrgent, the job is taken before every job that is not.
  bool Submit(TJob AJob, bool AUrgent = false) {
    if (Inline()) return RunInline(std::move(AJob));
    std::unique_lock Lock(FLock);
    // At the bound, the producer waits until half of it is written, so that it is not woken
    // at every file.
    if (FHanded - FWritten == FSlots.size())
      Await(Lock, FWrote, [this] { return FHanded - FWritten <= FSlots.size() / 2; });
    RethrowWriteError();
    if (FStopping) return false;
    // The slot's last job is written: the jobs in flight stay within the ring.
    assert(FHanded - FWritten < FSlots.size());
    TSlot& Slot = FSlots[FHanded % FSlots.size()];
    Slot.Job = std::move(AJob);
    Slot.Number = FHanded;
    Slot.Done = false;
    Slot.Taken = false;
    if (AUrgent) FUrgent.push_back(FHanded);
    ++FHanded;
    ++FWaiting;
    FReady.notify_one();
    return true;
  }

  /// Waits until every job handed out is written; false when the stage stopped before all
  /// were. Either way no write is running when it returns, so the caller may touch what the
  /// write function writes to. Rethrows what the writer threw.
  bool Finish() {
    if (Inline()) return !Stopped();
    std::unique_lock Lock(FLock);
    Await(Lock, FWrote, [this] { return FWritten == FHanded; });
    // A stop ends the wait at once, but not a write in progress.
    while (FWriting)
      FWrote.wait_for(Lock, kStopPoll);
    RethrowWriteError();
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
    uint64_t Number = 0;              // the job's
    std::unique_ptr<TResult> Result;  // from the job's taking to its writing
    std::exception_ptr Error;
    bool Taken = false;  // by a worker
    bool Done = false;
  };

  bool Inline() const { return FThreads.empty(); }
  TSlot& Oldest() { return FSlots[FWritten % FSlots.size()]; }

  void StopLocked() {
    if (FStopping) return;
    FStopping = true;
    FReady.notify_all();
    FWrote.notify_all();
  }

  // Waits on ACondition until APredicate holds (true) or the stage stops (false), looking at
  // APredicate under the lock. The stop flag cannot wake a wait, so a wait looks at it every
  // kStopPoll. A wait sleeps at once: spinning a while before it (for the files that take less
  // time than a sleep and a wake-up) made no run measurably faster.
  template <class TPredicate>
  bool Await(std::unique_lock<std::mutex>& ALock, std::condition_variable& ACondition,
             TPredicate APredicate) {
    for (;;) {
      if (FStop.Requested()) StopLocked();
      if (FStopping) return false;
      if (APredicate()) return true;
      ACondition.wait_for(ALock, kStopPoll);
    }
  }

  // Writes the results that are done, oldest first, up to the first that is not: the worker
  // that finishes a job while no one writes becomes the writer for as long as there is
  // something to write, so one thread at a time writes, in order, and no thread waits for
  // another to write. The slot being written is no one else's: its job is neither handed out
  // again nor taken until FWritten passes it. The lock is not held while the writer runs;
  // what it throws stops the stage and goes to the producer.
  void WriteReady(std::unique_lock<std::mutex>& ALock) {
    assert(!FWriting);
    FWriting = true;
    while (FWritten < FHanded && Oldest().Done) {
      if (FStop.Requested()) StopLocked();
      if (FStopping) break;
      TSlot& Slot = Oldest();
      if (!WriteUnlocked(ALock, Slot.Number, [&] {
            FWrite(Slot.Job, *Slot.Result, std::exchange(Slot.Error, nullptr));
          }))
        break;
      Slot.Done = false;
      // A few written results are kept for the next jobs, with their room; the rest go, or
      // each of the jobs once in flight would keep a result's room until the end.
      if (FSpare.size() < 2 * FWorkers.size())
        FSpare.push_back(std::move(Slot.Result));
      else
        Slot.Result.reset();
      ++FWritten;
      if (FHanded - FWritten <= FSlots.size() / 2) FWrote.notify_one();
    }
    FWriting = false;
    if (FStopping) FWrote.notify_all();  // Finish waits for the last write
  }

  // A job's write ahead of its result: the job is in flight, so it is not written yet.
  bool WriteAheadOf(uint64_t AJob, const std::function<void()>& AWrite) override {
    std::unique_lock Lock(FLock);
    assert(!Inline() && AJob >= FWritten && AJob < FHanded);
    if (FStopping || FWriting || FWritten != AJob) return false;
    FWriting = true;
    const bool Wrote = WriteUnlocked(Lock, AJob, AWrite);
    FWriting = false;
    if (FStopping) FWrote.notify_all();  // Finish waits for the last write
    return Wrote;
  }

  // Runs AWrite, a write of the job AJob, with ALock released; what it throws stops the stage
  // and is kept for the producer, and the result is false. The caller holds the turn to write
  // (FWriting), which only the oldest job not yet written is given.
  template <class TWriteStep>
  bool WriteUnlocked(std::unique_lock<std::mutex>& ALock, [[maybe_unused]] uint64_t AJob,
                     const TWriteStep& AWrite) {
    assert(FWriting && AJob == FWritten);
    ALock.unlock();
    std::exception_ptr Failure;
    try {
      const TOneWrite Alone(FWritesRunning);
      AWrite();
    } catch (...) {
      Failure = std::current_exception();
    }
    ALock.lock();
    if (!Failure) return true;
    FWriteError = Failure;
    StopLocked();
    return false;
  }

  void RethrowWriteError() {
    if (FWriteError) std::rethrow_exception(std::exchange(FWriteError, nullptr));
  }

  // The number of the job a worker takes next: the oldest urgent one not yet taken, or else
  // the oldest one not yet taken. Called under the lock while a job waits.
  uint64_t TakeNext() {
    while (!FUrgent.empty()) {
      const uint64_t Number = FUrgent.front();
      FUrgent.pop_front();
      if (Number >= FWritten && !FSlots[Number % FSlots.size()].Taken) return Number;
    }
    // Every job before the oldest unwritten one was taken, and its slot may hold a later job.
    FNext = std::max<uint64_t>(FNext, FWritten);
    while (FSlots[FNext % FSlots.size()].Taken)
      ++FNext;
    return FNext++;
  }

  // The result a job taken next is made in: the one written last, or a new one.
  std::unique_ptr<TResult> SpareResult() {
    if (FSpare.empty()) return std::make_unique<TResult>();
    std::unique_ptr<TResult> Result = std::move(FSpare.back());
    FSpare.pop_back();
    return Result;
  }

  // One worker's thread: its loop, and what escapes it (memory that ran out for the stage's
  // own room, say) stops the stage and is kept for the producer, as a writer's exception is,
  // rather than ending the process.
  void RunWorker(std::unique_ptr<TWorker>& AState) {
    try {
      RunWorkerLoop(AState);
    } catch (...) {
      std::lock_guard Lock(FLock);
      if (!FWriteError) FWriteError = std::current_exception();
      StopLocked();
    }
  }

  // One worker's loop: takes the jobs (TakeNext) and does each outside the lock.
  void RunWorkerLoop(std::unique_ptr<TWorker>& AState) {
    TWorker& AWorker = *AState;
    std::unique_lock Lock(FLock);
    while (Await(Lock, FReady, [this] { return FWaiting > 0; })) {
      const uint64_t Number = TakeNext();
      --FWaiting;
      TSlot& Slot = FSlots[Number % FSlots.size()];
      assert(Number >= FWritten && Number < FHanded && Slot.Number == Number && !Slot.Taken);
      Slot.Taken = true;
      Slot.Result = SpareResult();
      Lock.unlock();
      TJobContext Context(Number, *this);
      Slot.Error = Work(AWorker, Slot, Context);
      Lock.lock();
      Slot.Done = true;
      if (!FWriting) WriteReady(Lock);
    }
    Retire(Lock, AState);
  }

  // A worker's end, once the stage has stopped: it frees its own state and a share of the
  // results written, on its own thread, so that their memory goes back to the system while
  // the others do the same, not one block after another on the caller's thread.
  void Retire(std::unique_lock<std::mutex>& ALock, std::unique_ptr<TWorker>& AState) {
    while (!FSpare.empty()) {
      std::unique_ptr<TResult> Result = std::move(FSpare.back());
      FSpare.pop_back();
      ALock.unlock();
      Result.reset();
      ALock.lock();
    }
    ALock.unlock();
    AState.reset();
  }

  static std::exception_ptr Work(TWorker& AWorker, TSlot& ASlot, TJobContext& AContext) {
    try {
      AWorker.Work(ASlot.Job, *ASlot.Result, AContext);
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
    Slot.Number = FHanded++;
    if (!Slot.Result) Slot.Result = SpareResult();
    TJobContext Context(Slot.Number);
    std::exception_ptr Error = Work(*FWorkers.front(), Slot, Context);
    assert(Slot.Number == FWritten);
    try {
      FWrite(Slot.Job, *Slot.Result, std::move(Error));
    } catch (...) {
      Stop();
      throw;
    }
    ++FWritten;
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
  std::vector<std::unique_ptr<TResult>> FSpare;  // results written, the last written at the back
  // These change and are read under the lock (or, with one worker, on the caller's thread).
  uint64_t FHanded = 0;            // jobs handed out
  uint64_t FWaiting = 0;           // jobs handed out and not yet taken
  uint64_t FWritten = 0;           // jobs written
  uint64_t FNext = 0;              // no job before it waits
  std::deque<uint64_t> FUrgent;    // urgent jobs, oldest first
  bool FWriting = false;           // a worker is writing
  std::exception_ptr FWriteError;  // what the writer threw, until the producer rethrows it
  bool FStopping = false;          // the stage has stopped
  std::mutex FLock;
  std::condition_variable FReady;  // a job was handed out, or the stage stops
  std::condition_variable FWrote;  // half the bound or all is written, or the stage stops
  std::vector<std::thread> FThreads;

  // Counts the writes running, for the debug builds' check that one runs at a time; the check,
  // and the counting, are compiled out of the others.
  class TOneWrite {
   public:
#ifdef NDEBUG
    explicit TOneWrite(std::atomic<int>&) {}
#else
    explicit TOneWrite(std::atomic<int>& ARunning) : FRunning(ARunning) {
      [[maybe_unused]] const int Others = FRunning.fetch_add(1);
      assert(Others == 0);
    }
    ~TOneWrite() {
      FRunning.fetch_sub(1);
    }

   private:
    std::atomic<int>& FRunning;
#endif
  };
  std::atomic<int> FWritesRunning = 0;
};
