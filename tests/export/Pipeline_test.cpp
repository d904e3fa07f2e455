// Tests of the ordered parallel stage: order, the jobs' numbers their work is given, the bound
// on jobs in flight, writing ahead, stopping, the stage with one worker, and exceptions from the
// work.

#include "Pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// A job: its number and how long its work sleeps.
struct TSleepJob {
  int Number = -1;
  std::chrono::microseconds Sleep{0};
};

// What a job's work makes of it: several pieces, so that a result cut short shows.
std::string Expected(int ANumber) {
  std::string Text;
  for (int I = 0; I < 4; ++I)
    Text += "job " + std::to_string(ANumber) + ";";
  return Text;
}

// A hook of the test, called by the work of each job with the job's context.
using THook = std::function<void(const TSleepJob&, TJobContext&)>;

// A worker whose state is its own: the work counts the worker's jobs in a field no other
// worker touches, and may call a hook of the test. A job whose context has another number
// than the job's gives a result that is not whole.
struct TCountingWorker {
  THook* Hook = nullptr;
  int Jobs = 0;

  void Work(const TSleepJob& AJob, std::string& AResult, TJobContext& AContext) {
    if (Hook != nullptr && *Hook) (*Hook)(AJob, AContext);
    std::this_thread::sleep_for(AJob.Sleep);
    ++Jobs;
    AResult = Expected(AJob.Number);
    if (AContext.Number() != static_cast<uint64_t>(AJob.Number)) AResult += " (numbered wrong)";
  }
};

using TPipeline = TOrderedPipeline<TSleepJob, std::string, TCountingWorker>;

// What the writer saw: the numbers of the jobs in the order written, whether each result was
// whole and without an error, and whether two writes ever overlapped.
struct TWritten {
  std::vector<int> Numbers;
  bool AllWhole = true;
  std::atomic<int> Writing{0};
  std::atomic<bool> Overlapped{false};

  TPipeline::TWrite Writer() {
    return [this](const TSleepJob& AJob, std::string& AResult, std::exception_ptr AError) {
      if (Writing.fetch_add(1) != 0) Overlapped = true;
      Numbers.push_back(AJob.Number);
      if (AError || AResult != Expected(AJob.Number)) AllWhole = false;
      Writing.fetch_sub(1);
    };
  }
};

TPipeline::TMakeWorker Workers(THook* AHook = nullptr) {
  return [AHook] {
    auto Worker = std::make_unique<TCountingWorker>();
    Worker->Hook = AHook;
    return Worker;
  };
}

std::vector<int> Sequence(int ACount) {
  std::vector<int> Numbers;
  for (int I = 0; I < ACount; ++I)
    Numbers.push_back(I);
  return Numbers;
}

}  // namespace

TEST(PipelineTest, ResultsComeOutInJobOrderWhateverTheWorkersDurationsAndUrgentJobs) {
  struct TShape {
    unsigned Workers;
    size_t Bound;
  };
  const TShape Shapes[] = {{1, 1}, {2, 1}, {2, 2}, {3, 5}, {4, 16}, {8, 8}, {8, 64}};
  std::mt19937 Random(27);
  std::uniform_int_distribution<int> Short(0, 100);
  constexpr int kJobs = 120;
  for (const TShape& Shape : Shapes) {
    for (int Round = 0; Round < 20; ++Round) {
      TWritten Written;
      TStopFlag Stop;
      TPipeline Pipeline(Shape.Workers, Shape.Bound, Workers(), Written.Writer(), Stop);
      for (int I = 0; I < kJobs; ++I) {
        // Mostly short, uneven jobs, and now and then one far longer than the rest; some are
        // urgent, which changes when they are worked on but not where they are written.
        auto Sleep = std::chrono::microseconds(Random() % 13 == 0 ? 1500 : Short(Random));
        ASSERT_TRUE(Pipeline.Submit({I, Sleep}, Random() % 5 == 0));
      }
      ASSERT_TRUE(Pipeline.Finish());
      ASSERT_EQ(Written.Numbers, Sequence(kJobs))
          << Shape.Workers << " workers, bound " << Shape.Bound << ", round " << Round;
      ASSERT_TRUE(Written.AllWhole);
      ASSERT_FALSE(Written.Overlapped.load());
    }
  }
}

TEST(PipelineTest, AnUrgentJobIsTakenBeforeTheJobsWaitingAheadOfIt) {
  constexpr int kWorkers = 2;
  TStopFlag Stop;
  std::mutex Lock;
  std::vector<int> Started;
  std::atomic<bool> Release{false};
  // The first jobs keep both workers busy until every other job is handed out.
  THook Hook = [&](const TSleepJob& AJob, TJobContext&) {
    {
      std::lock_guard Guard(Lock);
      Started.push_back(AJob.Number);
    }
    while (AJob.Number < kWorkers && !Release)
      std::this_thread::sleep_for(1ms);
  };
  TWritten Written;
  TPipeline Pipeline(kWorkers, 16, Workers(&Hook), Written.Writer(), Stop);
  for (int I = 0; I < kWorkers; ++I)
    ASSERT_TRUE(Pipeline.Submit({I, 0us}));
  const auto StartedCount = [&] {
    std::lock_guard Guard(Lock);
    return Started.size();
  };
  while (StartedCount() < kWorkers)
    std::this_thread::sleep_for(1ms);
  for (int I = kWorkers; I < 10; ++I)
    ASSERT_TRUE(Pipeline.Submit({I, 0us}));
  ASSERT_TRUE(Pipeline.Submit({10, 0us}, true));
  Release = true;
  ASSERT_TRUE(Pipeline.Finish());
  ASSERT_EQ(Started.size(), 11u);
  EXPECT_EQ(Started[kWorkers], 10);
  EXPECT_EQ(Written.Numbers, Sequence(11));
  EXPECT_TRUE(Written.AllWhole);
}

TEST(PipelineTest, JobsInFlightNeverPassTheBoundAndASlowFirstJobHoldsNothingUp) {
  constexpr unsigned kWorkers = 4;
  constexpr size_t kBound = 6;
  constexpr int kJobs = 200;
  TStopFlag Stop;
  std::atomic<int> Written{0};
  std::atomic<int> Submitted{0};
  std::atomic<int> MostInFlight{0};
  int SubmittedWhenFirstEnds = -1;
  // Job K being taken means jobs 0 to K are handed out; those not written are in flight.
  THook Hook = [&](const TSleepJob& AJob, TJobContext&) {
    const int InFlight = AJob.Number + 1 - Written.load();
    int Most = MostInFlight.load();
    while (InFlight > Most && !MostInFlight.compare_exchange_weak(Most, InFlight)) {
    }
    if (AJob.Number == 0) {
      std::this_thread::sleep_for(100ms);
      SubmittedWhenFirstEnds = Submitted.load();
    }
  };
  std::vector<int> Order;
  TPipeline Pipeline(
      kWorkers, kBound, Workers(&Hook),
      [&](const TSleepJob& AJob, std::string&, std::exception_ptr) {
        Order.push_back(AJob.Number);
        ++Written;
      },
      Stop);
  for (int I = 0; I < kJobs; ++I) {
    ASSERT_TRUE(Pipeline.Submit({I, std::chrono::microseconds(I % 5 * 50)}));
    ++Submitted;
  }
  ASSERT_TRUE(Pipeline.Finish());
  EXPECT_EQ(Order, Sequence(kJobs));
  EXPECT_LE(MostInFlight.load(), static_cast<int>(kBound));
  // While the first job is worked on, nothing is written, so the producer is held at the bound.
  EXPECT_LE(SubmittedWhenFirstEnds, static_cast<int>(kBound));
  EXPECT_GE(SubmittedWhenFirstEnds, 1);
}

TEST(PipelineTest, OnlyTheOldestUnwrittenJobWritesAheadOfItsResult) {
  TStopFlag Stop;
  std::vector<std::string> Order;  // written by one write at a time
  std::atomic<int> JobsWritten{0};
  std::atomic<int> LaterWroteAhead{0};
  // Job 0 waits until job 3 has tried to write ahead (and could not: job 0 is not out), then
  // writes ahead itself; job 3 tries again once jobs 0 to 2 are written, and then may.
  std::atomic<bool> ThreeTried{false};
  THook Hook = [&](const TSleepJob& AJob, TJobContext& AContext) {
    if (AJob.Number == 3) {
      LaterWroteAhead += AContext.WriteAhead([&] { Order.push_back("ahead 3 early"); });
      ThreeTried = true;
      while (JobsWritten < 3)
        std::this_thread::sleep_for(1ms);
      // The writer of job 2 may still be finishing its turn.
      bool Ahead = false;
      for (int Try = 0; Try < 5000 && !Ahead; ++Try) {
        Ahead = AContext.WriteAhead([&] { Order.push_back("ahead 3"); });
        if (!Ahead) std::this_thread::sleep_for(1ms);
      }
      LaterWroteAhead += Ahead ? 10 : 0;
    }
    if (AJob.Number == 0) {
      while (!ThreeTried)
        std::this_thread::sleep_for(1ms);
      EXPECT_TRUE(AContext.WriteAhead([&] { Order.push_back("ahead 0"); }));
    }
  };
  TPipeline Pipeline(
      4, 8, Workers(&Hook),
      [&](const TSleepJob& AJob, std::string&, std::exception_ptr) {
        Order.push_back("job " + std::to_string(AJob.Number));
        ++JobsWritten;
      },
      Stop);
  for (int I = 0; I < 5; ++I)
    ASSERT_TRUE(Pipeline.Submit({I, 0us}));
  ASSERT_TRUE(Pipeline.Finish());
  // Job 3's second try comes after jobs 0 to 2 are out: job 3 is the oldest then.
  EXPECT_EQ(Order, (std::vector<std::string>{"ahead 0", "job 0", "job 1", "job 2", "ahead 3",
                                             "job 3", "job 4"}));
  EXPECT_EQ(LaterWroteAhead.load(), 10);
}

// Urgent jobs are taken out of their order; the job taken in order after they are written is
// still known by its own number, so that it may write ahead once it is the oldest. Job 0 holds
// worker A while B takes the urgent jobs 1 to 3; A then writes 0 and 1 and is held in the write
// of 2, so that jobs 4 and 5 fill the slots of 0 and 1 before B, let go from job 3, takes one.
TEST(PipelineTest, AJobTakenInOrderAfterUrgentJobsWritesAheadInItsTurn) {
  TStopFlag Stop;
  std::mutex Lock;
  std::vector<int> Started;
  std::vector<int> WroteAhead;  // by one write at a time
  std::atomic<int> JobsWritten{0};
  std::atomic<bool> ReleaseZero{false}, ReleaseThree{false}, ReleaseWrite{false};
  std::atomic<bool> WritingTwo{false};
  const auto Hold = [](const std::atomic<bool>& AGate) {
    while (!AGate)
      std::this_thread::sleep_for(1ms);
  };
  THook Hook = [&](const TSleepJob& AJob, TJobContext& AContext) {
    {
      std::lock_guard Guard(Lock);
      Started.push_back(AJob.Number);
    }
    if (AJob.Number == 0) Hold(ReleaseZero);
    if (AJob.Number == 3) Hold(ReleaseThree);
    if (AJob.Number < 4) return;
    // Once every job before it is out, the job is the oldest: the writer of the one before it
    // may still be finishing its turn.
    while (JobsWritten < AJob.Number)
      std::this_thread::sleep_for(1ms);
    for (int Try = 0; Try < 5000; ++Try) {
      if (AContext.WriteAhead([&] { WroteAhead.push_back(AJob.Number); })) return;
      std::this_thread::sleep_for(1ms);
    }
  };
  const auto StartedCount = [&] {
    std::lock_guard Guard(Lock);
    return Started.size();
  };
  const auto AwaitStarted = [&](std::size_t ACount) {
    while (StartedCount() < ACount)
      std::this_thread::sleep_for(1ms);
  };
  std::vector<int> Order;
  TPipeline Pipeline(
      2, 4, Workers(&Hook),
      [&](const TSleepJob& AJob, std::string&, std::exception_ptr) {
        if (AJob.Number == 2) {
          WritingTwo = true;
          Hold(ReleaseWrite);
        }
        Order.push_back(AJob.Number);
        ++JobsWritten;
      },
      Stop);
  ASSERT_TRUE(Pipeline.Submit({0, 0us}));
  AwaitStarted(1);
  for (int I = 1; I < 4; ++I)
    ASSERT_TRUE(Pipeline.Submit({I, 0us}, true));
  AwaitStarted(4);  // job 3 holds B
  ReleaseZero = true;
  Hold(WritingTwo);
  ASSERT_TRUE(Pipeline.Submit({4, 0us}));
  ASSERT_TRUE(Pipeline.Submit({5, 0us}));
  ReleaseThree = true;
  AwaitStarted(5);  // B has taken its next job while A writes
  ReleaseWrite = true;
  ASSERT_TRUE(Pipeline.Finish());
  EXPECT_EQ(Order, Sequence(6));
  EXPECT_EQ(WroteAhead, (std::vector<int>{4, 5}));
}

TEST(PipelineTest, OneWorkerNeverWritesAhead) {
  bool Wrote = false;
  THook Hook = [&](const TSleepJob&, TJobContext& AContext) {
    EXPECT_FALSE(AContext.MayWriteAhead());
    EXPECT_FALSE(AContext.WriteAhead([&] { Wrote = true; }));
  };
  TPipeline Pipeline(1, 4, Workers(&Hook),
                     [](const TSleepJob&, std::string&, std::exception_ptr) {});
  ASSERT_TRUE(Pipeline.Submit({0, 0us}));
  ASSERT_TRUE(Pipeline.Finish());
  EXPECT_FALSE(Wrote);
}

TEST(PipelineTest, AStopFlagEndsEveryWorkerPromptlyWithWholeResultsOnly) {
  for (unsigned WorkerCount : {1u, 2u, 8u}) {
    TStopFlag Stop;
    TWritten Written;
    TClock::time_point Asked;
    {
      TPipeline Pipeline(WorkerCount, 4 * WorkerCount, Workers(), Written.Writer(), Stop);
      std::jthread Signal([&] {
        std::this_thread::sleep_for(50ms);
        Asked = TClock::now();
        Stop.Request();  // as a signal handler would
      });
      int I = 0;
      while (Pipeline.Submit({I, 2ms}))
        ++I;
      EXPECT_LT(I, 100000) << "the stage never stopped";
      EXPECT_FALSE(Pipeline.Finish());
      EXPECT_TRUE(Pipeline.Stopped());
    }  // the workers have ended here
    const auto Took = TClock::now() - Asked;
    EXPECT_LT(Took, 1s) << WorkerCount << " workers";
    // Whatever was written is the first jobs, in order, each whole.
    EXPECT_EQ(Written.Numbers, Sequence(static_cast<int>(Written.Numbers.size())));
    EXPECT_TRUE(Written.AllWhole);
  }
}

TEST(PipelineTest, FinishAfterAStopWaitsForTheWriteInProgress) {
  TStopFlag Stop;
  std::atomic<bool> Writing{false}, Release{false};
  TPipeline Pipeline(
      2, 4, Workers(),
      [&](const TSleepJob&, std::string&, std::exception_ptr) {
        Writing = true;
        while (!Release)
          std::this_thread::sleep_for(1ms);
        Writing = false;
      },
      Stop);
  ASSERT_TRUE(Pipeline.Submit({0, 0ms}));
  while (!Writing)
    std::this_thread::sleep_for(1ms);
  Stop.Request();
  std::jthread Releaser([&] {
    std::this_thread::sleep_for(50ms);
    Release = true;
  });
  // The caller may touch the writer's output once Finish returns: no write is running then.
  EXPECT_FALSE(Pipeline.Finish());
  EXPECT_FALSE(Writing);
}

TEST(PipelineTest, AStopWhileTheProducerWaitsAtTheBoundEndsTheWait) {
  TStopFlag Stop;
  TWritten Written;
  TPipeline Pipeline(2, 2, Workers(), Written.Writer(), Stop);
  ASSERT_TRUE(Pipeline.Submit({0, 1500ms}));
  ASSERT_TRUE(Pipeline.Submit({1, 0ms}));
  std::jthread Signal([&] {
    std::this_thread::sleep_for(30ms);
    Stop.Request();
  });
  const auto Start = TClock::now();
  EXPECT_FALSE(Pipeline.Submit({2, 0ms}));  // waits for job 0 until the stop
  EXPECT_LT(TClock::now() - Start, 1s);
  EXPECT_TRUE(Written.Numbers.empty());
}

TEST(PipelineTest, AWriterThatFailsStopsTheStageAtThatResult) {
  for (unsigned WorkerCount : {1u, 4u}) {
    TStopFlag Stop;
    std::vector<int> Order;
    std::atomic<int> LastWorked{-1};
    THook Hook = [&](const TSleepJob& AJob, TJobContext&) {
      int Last = LastWorked.load();
      while (AJob.Number > Last && !LastWorked.compare_exchange_weak(Last, AJob.Number)) {
      }
    };
    auto Start = TClock::now();
    {
      TPipeline Pipeline(
          WorkerCount, 8, Workers(&Hook),
          [&](const TSleepJob& AJob, std::string&, std::exception_ptr) {
            if (AJob.Number == 30) throw std::runtime_error("the reader closed the output");
            Order.push_back(AJob.Number);
          },
          Stop);
      Start = TClock::now();
      int I = 0;
      try {
        while (Pipeline.Submit({I, 100us}))
          ++I;
        ADD_FAILURE() << "Submit went on after the writer failed";
      } catch (const std::runtime_error&) {
      }
      EXPECT_TRUE(Pipeline.Stopped());
      EXPECT_FALSE(Pipeline.Submit({I + 1, 0us}));
    }
    EXPECT_LT(TClock::now() - Start, 1s);
    EXPECT_EQ(Order, Sequence(30)) << WorkerCount << " workers";
    // Nothing is handed out past the bound beyond the result that failed.
    EXPECT_LE(LastWorked.load(), 29 + 8);
  }
}

TEST(PipelineTest, OneWorkerIsThePlainLoopOnTheCallersThread) {
  std::vector<std::string> Events;
  const auto Caller = std::this_thread::get_id();
  bool OnCaller = true;
  THook Hook = [&](const TSleepJob& AJob, TJobContext&) {
    Events.push_back("work " + std::to_string(AJob.Number));
    OnCaller = OnCaller && std::this_thread::get_id() == Caller;
  };
  TStopFlag Stop;
  TPipeline Pipeline(
      1, 16, Workers(&Hook),
      [&](const TSleepJob& AJob, std::string& AResult, std::exception_ptr) {
        Events.push_back("write " + AResult);
        OnCaller = OnCaller && std::this_thread::get_id() == Caller;
        (void)AJob;
      },
      Stop);
  EXPECT_EQ(Pipeline.Workers(), 1u);
  std::vector<std::string> Loop;
  for (int I = 0; I < 5; ++I) {
    ASSERT_TRUE(Pipeline.Submit({I, 0us}));
    Loop.push_back("work " + std::to_string(I));
    Loop.push_back("write " + Expected(I));
  }
  EXPECT_TRUE(Pipeline.Finish());
  EXPECT_EQ(Events, Loop);
  EXPECT_TRUE(OnCaller);
}

TEST(PipelineTest, WorkThatThrowsIsReportedAtItsJobsPlace) {
  for (unsigned WorkerCount : {1u, 3u}) {
    THook Hook = [](const TSleepJob& AJob, TJobContext&) {
      if (AJob.Number % 7 == 3) throw std::runtime_error("failed " + std::to_string(AJob.Number));
    };
    std::vector<std::string> Lines;
    std::vector<std::string> Loop;
    TStopFlag Stop;
    TPipeline Pipeline(
        WorkerCount, 5, Workers(&Hook),
        [&](const TSleepJob& AJob, std::string& AResult, std::exception_ptr AError) {
          if (!AError) {
            Lines.push_back(AResult);
            return;
          }
          try {
            std::rethrow_exception(AError);
          } catch (const std::runtime_error& AFailure) {
            Lines.push_back(AFailure.what());
          }
          (void)AJob;
        },
        Stop);
    for (int I = 0; I < 40; ++I) {
      ASSERT_TRUE(Pipeline.Submit({I, std::chrono::microseconds(I % 3 * 200)}));
      Loop.push_back(I % 7 == 3 ? "failed " + std::to_string(I) : Expected(I));
    }
    ASSERT_TRUE(Pipeline.Finish());
    EXPECT_EQ(Lines, Loop) << WorkerCount << " workers";
  }
}

TEST(PipelineTest, EachWorkerHasStateOfItsOwn) {
  std::mutex Lock;
  std::vector<TCountingWorker*> Made;
  TWritten Written;
  TStopFlag Stop;
  {
    TPipeline Pipeline(
        3, 6,
        [&] {
          auto Worker = std::make_unique<TCountingWorker>();
          std::lock_guard Guard(Lock);
          Made.push_back(Worker.get());
          return Worker;
        },
        Written.Writer(), Stop);
    EXPECT_EQ(Pipeline.Workers(), 3u);
    for (int I = 0; I < 60; ++I)
      ASSERT_TRUE(Pipeline.Submit({I, 100us}));
    ASSERT_TRUE(Pipeline.Finish());
    int Jobs = 0;
    for (TCountingWorker* Worker : Made)
      Jobs += Worker->Jobs;
    EXPECT_EQ(Made.size(), 3u);
    EXPECT_EQ(Jobs, 60);  // every job counted once, by the one worker that did it
  }
  EXPECT_EQ(Written.Numbers, Sequence(60));
}

TEST(PipelineTest, AWrittenResultIsReusedByTheNextJobTaken) {
  // Each job is written before the next is handed out, so each may reuse the one result
  // written before it, whatever slot of the ring its job is in.
  struct TRoomWorker {
    std::vector<const std::string*>* Rooms;
    void Work(const TSleepJob&, std::string& AResult, TJobContext&) { Rooms->push_back(&AResult); }
  };
  std::vector<const std::string*> Rooms;  // one job at a time touches it
  TStopFlag Stop;
  TOrderedPipeline<TSleepJob, std::string, TRoomWorker> Pipeline(
      2, 8, [&] { return std::make_unique<TRoomWorker>(TRoomWorker{&Rooms}); },
      [](const TSleepJob&, std::string&, std::exception_ptr) {}, Stop);
  for (int I = 0; I < 20; ++I) {
    ASSERT_TRUE(Pipeline.Submit({I, 0us}));
    ASSERT_TRUE(Pipeline.Finish());
  }
  ASSERT_EQ(Rooms.size(), 20u);
  EXPECT_EQ(std::count(Rooms.begin(), Rooms.end(), Rooms.front()), 20);
}

TEST(PipelineTest, EachWorkerIsFreedOnItsOwnThread) {
  struct TEndingWorker {
    std::mutex* Lock;
    std::vector<std::thread::id>* Ended;
    void Work(const TSleepJob&, std::string& AResult, TJobContext&) { AResult = "done"; }
    ~TEndingWorker() {
      std::lock_guard Guard(*Lock);
      Ended->push_back(std::this_thread::get_id());
    }
  };
  std::mutex Lock;
  std::vector<std::thread::id> Ended;
  TStopFlag Stop;
  {
    TOrderedPipeline<TSleepJob, std::string, TEndingWorker> Pipeline(
        3, 6,
        [&] {
          auto Worker = std::make_unique<TEndingWorker>();
          Worker->Lock = &Lock;
          Worker->Ended = &Ended;
          return Worker;
        },
        [](const TSleepJob&, std::string&, std::exception_ptr) {}, Stop);
    for (int I = 0; I < 12; ++I)
      ASSERT_TRUE(Pipeline.Submit({I, 100us}));
    ASSERT_TRUE(Pipeline.Finish());
  }
  ASSERT_EQ(Ended.size(), 3u);
  for (const std::thread::id& Id : Ended)
    EXPECT_NE(Id, std::this_thread::get_id());
  EXPECT_NE(Ended[0], Ended[1]);
  EXPECT_NE(Ended[1], Ended[2]);
  EXPECT_NE(Ended[0], Ended[2]);
}
