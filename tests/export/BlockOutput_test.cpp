// Tests of the bytes a worker holds for the writer: group numbers filled in by the writer.

#include "BlockOutput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A job's records as a writer gives them: each group is a text and then its number.
void WriteJob(TBlockOutput& AOutput, int64_t& AGroup, int AGroups) {
  for (int I = 0; I < AGroups; ++I) {
    AOutput.Bytes() += "<g";
    AOutput.AppendGroup(++AGroup);
    AOutput.Bytes() += ">";
  }
}

}  // namespace

TEST(BlockOutputTest, HeldGroupsAreNumberedAsOneOutputNumbersThemWhateverWorkerHeldThem) {
  // Jobs of 2, 0, 3, 1 and 4 groups: one output writing them all, and two workers taking
  // turns whose bytes the writer appends in the jobs' order.
  const std::vector<int> Jobs = {2, 0, 3, 1, 4};
  TBlockOutput One;
  int64_t OneGroup = 0;
  for (int Groups : Jobs)
    WriteJob(One, OneGroup, Groups);

  TBlockOutput Writer;
  TBlockOutput Workers[2] = {TBlockOutput(TOutputMode::omHold), TBlockOutput(TOutputMode::omHold)};
  int64_t WorkerGroups[2] = {0, 0};  // each worker's own count, as its sink keeps it
  for (size_t J = 0; J < Jobs.size(); ++J) {
    const size_t W = J % 2;
    WriteJob(Workers[W], WorkerGroups[W], Jobs[J]);
    std::string Bytes;
    THeldGroups Groups;
    Workers[W].TakeHeld(Bytes, Groups);
    EXPECT_TRUE(Workers[W].Bytes().empty());
    Writer.AppendHeld(Bytes, Groups);
  }
  EXPECT_EQ(Writer.Bytes(), One.Bytes());
  EXPECT_EQ(One.Bytes(), "<g1><g2><g3><g4><g5><g6><g7><g8><g9><g10>");
}
