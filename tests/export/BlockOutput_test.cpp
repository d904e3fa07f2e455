// Tests of the bytes a worker holds for the writer: the places left in them, filled in when
// they are appended; the run's group numbers written there; and the watch on held bytes that
// puts them out ahead.

#include "BlockOutput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GroupNumbers.h"

namespace {

// A job of files, each a list of groups, each group a number of pieces.
using TFiles = std::vector<std::vector<int>>;

// Writes the records of AFiles as a writer does: a text per piece, then its group's number.
void WriteFiles(const TFiles& AFiles, TGroupNumbers& AGroups, TBlockOutput& AOutput) {
  for (const std::vector<int>& File : AFiles) {
    AGroups.NextFile();
    for (size_t Group = 0; Group < File.size(); ++Group) {
      for (int Piece = 0; Piece < File[Group]; ++Piece) {
        AOutput.Bytes() += "<g";
        AGroups.Append(static_cast<int64_t>(Group) + 1, AOutput);
        AOutput.Bytes() += ">";
      }
    }
  }
}

}  // namespace

TEST(BlockOutputTest, HeldGroupsAreNumberedAsOneOutputNumbersThemWhateverWorkerHeldThem) {
  // Jobs of files whose groups have one piece or more; one sink writing them all, and two
  // workers taking turns whose bytes the run appends in the jobs' order, the first worker's
  // second job put out ahead in two parts.
  const std::vector<TFiles> Jobs = {{{1, 2}, {}}, {{1}}, {{3, 1, 1}, {2}}, {}, {{1}, {1, 1, 1}}};
  TBlockOutput One;
  TGroupNumbers OneGroups;
  for (const TFiles& Job : Jobs)
    WriteFiles(Job, OneGroups, One);

  TBlockOutput Run;
  TRunGroups RunGroups(Run);
  TBlockOutput Workers[2] = {TBlockOutput(TOutputMode::omHold), TBlockOutput(TOutputMode::omHold)};
  TGroupNumbers WorkerGroups[2];  // each worker's sink numbers on through its own files
  for (size_t J = 0; J < Jobs.size(); ++J) {
    const size_t W = J % 2;
    const TFiles& Job = Jobs[J];
    if (J == 2) {
      WriteFiles({Job[0]}, WorkerGroups[W], Workers[W]);
      RunGroups.PassFrom(Workers[W]);
      EXPECT_TRUE(Workers[W].Bytes().empty());
      WriteFiles({Job[1]}, WorkerGroups[W], Workers[W]);
    } else {
      WriteFiles(Job, WorkerGroups[W], Workers[W]);
    }
    std::string Bytes;
    THeldPlaces Places;
    Workers[W].TakeHeld(Bytes, Places);
    EXPECT_TRUE(Workers[W].Bytes().empty());
    RunGroups.Append(Bytes, Places);
  }
  EXPECT_EQ(Run.Bytes(), One.Bytes());
  EXPECT_EQ(One.Bytes(), "<g1><g2><g2><g3><g4><g4><g4><g5><g6><g7><g7><g8><g9><g10><g11>");
}

TEST(BlockOutputTest, HeldPlacesAreFilledAtTheirOffsetsByWhatTheirValuesGive) {
  TBlockOutput Held(TOutputMode::omHold);
  Held.LeavePlace(7);  // at the very start
  Held.Bytes() += "ab";
  Held.LeavePlace(-1);
  Held.LeavePlace(40);  // two at one offset, in the order left
  Held.Bytes() += "cd";
  std::string Bytes;
  THeldPlaces Places;
  Held.TakeHeld(Bytes, Places);
  EXPECT_EQ(Bytes, "abcd");
  EXPECT_TRUE(Held.Bytes().empty());
  TBlockOutput Into(TOutputMode::omHold);
  Into.Bytes() = ">";
  Into.AppendHeld(Bytes, Places, [](int64_t AValue, std::string& AOut) {
    AOut.push_back('[');
    AOut += std::to_string(AValue);
    AOut.push_back(']');
  });
  EXPECT_EQ(Into.Bytes(), ">[7]ab[-1][40]cd");
  // Taken, the places are gone: the next bytes held leave their own.
  Held.Bytes() += "e";
  Held.TakeHeld(Bytes, Places);
  EXPECT_TRUE(Places.empty());
}

// A watcher that counts how often it is told, and the bytes held each time; it takes them
// (as a write ahead does) when Take says so.
class TCountingWatcher final : public THeldWatcher {
 public:
  void HeldGrew(TBlockOutput& AHeld) override {
    Told.push_back(AHeld.Bytes().size());
    if (Take) AHeld.PassHeldTo(Taken, [](int64_t, std::string&) {});
  }

  std::vector<size_t> Told;
  bool Take = false;
  TBlockOutput Taken{TOutputMode::omHold};
};

TEST(BlockOutputTest, AWatchIsToldAtItsStepAndAgainAStepAfterEachTelling) {
  TBlockOutput Held(TOutputMode::omHold);
  TCountingWatcher Watcher;
  Held.WatchHeld(&Watcher, 10);
  const auto Add = [&](size_t ABytes) {
    Held.Bytes().append(ABytes, 'x');
    Held.Commit();
  };
  Add(9);
  EXPECT_TRUE(Watcher.Told.empty());
  Add(3);  // 12: told; the next telling at 22
  Add(9);  // 21
  Add(1);  // 22: told
  EXPECT_EQ(Watcher.Told, (std::vector<size_t>{12, 22}));
  // Taken at the telling, the bytes start again from none: told again at 10.
  Watcher.Take = true;
  Add(10);  // 32: told and taken
  Add(9);
  Add(1);  // 10: told and taken
  EXPECT_EQ(Watcher.Told, (std::vector<size_t>{12, 22, 32, 10}));
  EXPECT_EQ(Watcher.Taken.Bytes(), std::string(42, 'x'));
  // A new watch starts from its step; a watch of no one is never told.
  Held.WatchHeld(nullptr, 10);
  Add(100);
  EXPECT_EQ(Watcher.Told.size(), 4u);
}
