// Tests of a worker's reading of a job: its records and its errors in the items' order, a file
// that memory could not hold read again alone, the records it holds counted until the writer
// releases them, and a large job's records put out ahead in its turn.

#include "ReadJob.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../TestFiles.h"
#include "Pipeline.h"
#include "Utf8.h"

// The thread sanitizer's runtime defines the global operator new itself, so that a test cannot
// replace it; there the memory failure is not made, and its test is skipped.
#if defined(__SANITIZE_THREAD__)
#define QUARRIN_FAILING_NEW 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUARRIN_FAILING_NEW 0
#endif
#endif
#ifndef QUARRIN_FAILING_NEW
#define QUARRIN_FAILING_NEW 1
#endif

namespace {

// Memory that runs out on cue: the next allocation of GFailFrom bytes or more fails, once.
std::atomic<size_t> GFailFrom{SIZE_MAX};
std::atomic<int> GFailed{0};

}  // namespace

#if QUARRIN_FAILING_NEW
void* operator new(size_t ASize) {
  size_t From = GFailFrom.load(std::memory_order_relaxed);
  if (ASize >= From && GFailFrom.compare_exchange_strong(From, SIZE_MAX)) {
    ++GFailed;
    throw std::bad_alloc();
  }
  if (void* Block = std::malloc(ASize ? ASize : 1)) return Block;
  throw std::bad_alloc();
}

// Not inlined where a block is freed, so that the compiler does not take free() for the
// partner of a new expression.
[[gnu::noinline]] void operator delete(void* ABlock) noexcept {
  std::free(ABlock);
}

[[gnu::noinline]] void operator delete(void* ABlock, size_t) noexcept {
  std::free(ABlock);
}

// Every other plain form goes through the two above, so that no block is taken by one
// allocator and given back to another (a sanitizer's operator new, say, and free()).
void* operator new[](size_t ASize) {
  return operator new(ASize);
}

void* operator new(size_t ASize, const std::nothrow_t&) noexcept {
  try {
    return operator new(ASize);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void* operator new[](size_t ASize, const std::nothrow_t& ANoThrow) noexcept {
  return operator new(ASize, ANoThrow);
}

[[gnu::noinline]] void operator delete[](void* ABlock) noexcept {
  std::free(ABlock);
}

[[gnu::noinline]] void operator delete[](void* ABlock, size_t) noexcept {
  std::free(ABlock);
}

[[gnu::noinline]] void operator delete(void* ABlock, const std::nothrow_t&) noexcept {
  std::free(ABlock);
}

[[gnu::noinline]] void operator delete[](void* ABlock, const std::nothrow_t&) noexcept {
  std::free(ABlock);
}
#endif

namespace {

using namespace std::chrono_literals;

TExportSettings Settings() {
  TExportSettings Settings;
  Settings.Fallback.Name = "cp1252";
  EXPECT_TRUE(platform::DecoderCodePage("cp1252", Settings.Fallback.CodePage));
  return Settings;
}

TReadItem FileItem(const std::filesystem::path& APath) {
  return {TReadItemKind::rkFile, nullptr, U16Path(APath), U16Path(APath), {}};
}

TReadJob JobOf(std::vector<TReadItem> AItems) {
  TReadJob Job;
  for (const TReadItem& Item : AItems)
    Job.Files += Item.Kind == TReadItemKind::rkFile;
  Job.Items = std::move(AItems);
  return Job;
}

// The records of AResult as the run's output shows them, numbered on from ARun's last group.
std::string Numbered(const TReadResult& AResult, TRunGroups& ARun, TBlockOutput& AOutput) {
  AOutput.Bytes().clear();
  ARun.Append(AResult.Bytes, AResult.Places);
  return AOutput.Bytes();
}

// True when ATurns count more than ABytes as held for the writer: the walk would wait.
bool HoldsMoreThan(TMemoryTurns& ATurns, size_t ABytes) {
  bool Waited = false;
  ATurns.WaitForRoom(ABytes, [&] { return std::exchange(Waited, true); });
  return Waited;
}

// Whether AFlag is set within ALimit.
bool SetWithin(const std::atomic<bool>& AFlag, std::chrono::milliseconds ALimit) {
  const auto End = std::chrono::steady_clock::now() + ALimit;
  while (!AFlag && std::chrono::steady_clock::now() < End)
    std::this_thread::sleep_for(1ms);
  return AFlag;
}

}  // namespace

TEST(ReadJobTest, AJobGivesItsRecordsAndItsErrorsInItsItemsOrder) {
  TScratchDir Dir;
  const auto A = Dir.Write("a.pas", "s := 'a1' + 'a2';\nt := 'a3';\n");
  const auto B = Dir.Write("b.pas", "s := 'b1';\n");
  const auto C = Dir.Write("c.pas", "s := 'c1';\n");
  const std::vector<TReadItem> Items = {
      FileItem(A),
      {TReadItemKind::rkError, nullptr, {}, u"dir", u"permission denied"},
      FileItem(Dir.Path / "missing.pas"),
      FileItem(B),
  };
  const TExportSettings Run = Settings();
  // The same two jobs read by a worker that writes its records straight to the output, and by
  // one that holds them for the run, which numbers their groups on as it appends them.
  TBlockOutput Direct;
  TReadWorker Writing(Run, &Direct);
  TReadWorker Holding(Run);
  TBlockOutput Output(TOutputMode::omHold);
  TRunGroups Groups(Output);
  TJobContext Context;
  TReadResult Result;
  Holding.Work(JobOf(Items), Result, Context);
  ASSERT_EQ(Result.Errors.size(), 2u);
  EXPECT_EQ(Result.Errors[0].Path, u"dir");
  EXPECT_EQ(Result.Errors[0].Reason, u"permission denied");
  EXPECT_FALSE(Result.Errors[0].File);
  EXPECT_EQ(Result.Errors[1].Path, U16Path(Dir.Path / "missing.pas"));
  EXPECT_FALSE(Result.Errors[1].Reason.empty());
  EXPECT_TRUE(Result.Errors[1].File);
  EXPECT_EQ(Result.Counts.Files, 2);
  EXPECT_EQ(Result.Counts.Literals, 4);
  EXPECT_EQ(Result.Places.size(), 4u);  // one group number a record
  const std::string First = Numbered(Result, Groups, Output);

  TReadResult Written;
  Writing.Work(JobOf(Items), Written, Context);
  EXPECT_TRUE(Written.Bytes.empty());  // out already
  EXPECT_EQ(Written.Errors.size(), 2u);
  EXPECT_EQ(First, Direct.Bytes());
  EXPECT_NE(First.find("\"text\":\"a2\",\"group\":1,"), std::string::npos);
  EXPECT_NE(First.find("\"text\":\"b1\",\"group\":3,"), std::string::npos);

  // The next job's result holds its own records alone, and their groups follow the first's.
  Direct.Bytes().clear();
  Holding.Work(JobOf({FileItem(C)}), Result, Context);
  Writing.Work(JobOf({FileItem(C)}), Written, Context);
  EXPECT_TRUE(Result.Errors.empty());
  EXPECT_EQ(Result.Counts.Files, 1);
  EXPECT_EQ(Numbered(Result, Groups, Output), Direct.Bytes());
  EXPECT_NE(Direct.Bytes().find("\"text\":\"c1\",\"group\":4,"), std::string::npos);
}

TEST(ReadJobTest, HeldRecordsCountUntilTheWriterReleasesThem) {
  TScratchDir Dir;
  const auto A = Dir.Write("a.pas", "s := 'held';\n");
  TMemoryTurns Turns;
  const TExportSettings Run = Settings();
  TReadWorker Worker(Run, nullptr, nullptr, nullptr, &Turns);
  TJobContext Context;
  TReadResult Result;
  EXPECT_FALSE(HoldsMoreThan(Turns, 0));
  Worker.Work(JobOf({FileItem(A)}), Result, Context);
  ASSERT_FALSE(Result.Bytes.empty());
  EXPECT_TRUE(HoldsMoreThan(Turns, Result.Bytes.size() - 1));
  EXPECT_FALSE(HoldsMoreThan(Turns, Result.Bytes.size()));
  Turns.Release(Result.Bytes.size());
  EXPECT_FALSE(HoldsMoreThan(Turns, 0));
}

TEST(ReadJobTest, AFileThatMemoryCouldNotHoldIsReadAgainAloneOnceTheOthersAreDone) {
  if (!QUARRIN_FAILING_NEW) GTEST_SKIP() << "the thread sanitizer's runtime owns operator new";
  TScratchDir Dir;
  const auto A = Dir.Write("a.pas", "s := 'a';\n");
  // Its text takes twice its bytes, more than anything else the job allocates at once.
  constexpr size_t kBig = size_t{3} << 20;
  const auto Big = Dir.Write("big.pas", "{" + std::string(kBig, 'x') + "}\ns := 'big';\n");
  const auto C = Dir.Write("c.pas", "s := 'c';\n");
  TMemoryTurns Turns;
  const TExportSettings Run = Settings();
  TReadWorker Worker(Run, nullptr, nullptr, nullptr, &Turns);
  TReadResult Result;
  // Another worker is reading a file of its own.
  Turns.Enter();
  GFailed = 0;
  GFailFrom = kBig + kBig / 2;
  std::atomic<bool> Done{false};
  std::thread Working([&] {
    TJobContext Context;
    Worker.Work(JobOf({FileItem(A), FileItem(Big), FileItem(C)}), Result, Context);
    Done = true;
  });
  const auto Failed = [] { return GFailed.load() == 1; };
  for (int Wait = 0; Wait < 5000 && !Failed(); ++Wait)
    std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(Failed());
  // The worker waits to read alone, and a worker that comes to a file meanwhile waits too.
  std::this_thread::sleep_for(100ms);
  std::atomic<bool> LateIn{false};
  std::thread Late([&] {
    Turns.Enter();
    LateIn = true;
    Turns.Leave();
  });
  EXPECT_FALSE(SetWithin(LateIn, 100ms));
  EXPECT_FALSE(Done);
  Turns.Leave();
  // Once alone it reads the file and leaves its turn: the job ends, and the late one reads.
  const bool Ended = SetWithin(Done, 5s);
  const bool LateRead = SetWithin(LateIn, 5s);
  EXPECT_TRUE(Ended);
  EXPECT_TRUE(LateRead);
  if (!Ended || !LateRead) Turns.EndAlone();  // lets the threads end
  Working.join();
  Late.join();
  GFailFrom = SIZE_MAX;
  EXPECT_EQ(GFailed.load(), 1);
  EXPECT_TRUE(Result.Errors.empty());
  EXPECT_EQ(Result.Counts.Files, 3);
  const size_t AtA = Result.Bytes.find("\"text\":\"a\"");
  const size_t AtBig = Result.Bytes.find("\"text\":\"big\"");
  const size_t AtC = Result.Bytes.find("\"text\":\"c\"");
  EXPECT_LT(AtA, AtBig);
  EXPECT_LT(AtBig, AtC);
  EXPECT_NE(AtC, std::string::npos);
}

TEST(ReadJobTest, ALargeJobPutsItsRecordsOutAheadInItsTurnNumberedAsTheRestAre) {
  TScratchDir Dir;
  // Records of well over the bytes a worker holds before it writes ahead.
  std::string Lines;
  for (int I = 0; I < 60000; ++I)
    Lines += "s := 'a';\n";
  const auto Small = Dir.Write("small.pas", "s := 'x' + 'y';\n");
  const auto Large = Dir.Write("large.pas", Lines);
  const TExportSettings Run = Settings();
  // What one worker holding every record gives.
  TReadWorker Alone(Run);
  TBlockOutput Expected(TOutputMode::omHold);
  TRunGroups ExpectedGroups(Expected);
  TReadResult Whole;
  TJobContext Context;
  for (const auto& File : {Small, Large}) {
    Alone.Work(JobOf({FileItem(File)}), Whole, Context);
    ExpectedGroups.Append(Whole.Bytes, Whole.Places);
  }
  ASSERT_GT(Expected.Bytes().size(), 2 * TReadWorker::kAheadBytes);

  TBlockOutput Output(TOutputMode::omHold);
  TRunGroups Groups(Output);
  TMemoryTurns Turns;
  size_t LastResult = 0;  // the bytes of the large job's result, as the writer met them
  TOrderedPipeline<TReadJob, TReadResult, TReadWorker> Stage(
      2, 4, [&] { return std::make_unique<TReadWorker>(Run, nullptr, &Groups, nullptr, &Turns); },
      [&](const TReadJob&, TReadResult& AResult, std::exception_ptr AError) {
        ASSERT_FALSE(AError);
        Groups.Append(AResult.Bytes, AResult.Places);
        Turns.Release(AResult.Bytes.size());
        LastResult = AResult.Bytes.size();
      });
  ASSERT_TRUE(Stage.Submit(JobOf({FileItem(Small)})));
  ASSERT_TRUE(Stage.Submit(JobOf({FileItem(Large)})));
  ASSERT_TRUE(Stage.Finish());
  EXPECT_EQ(Output.Bytes(), Expected.Bytes());
  // All but the last stretch of the large job went out ahead, and only what the result held
  // was counted as held.
  EXPECT_LT(LastResult, TReadWorker::kAheadBytes);
  EXPECT_FALSE(HoldsMoreThan(Turns, 0));
}
