// Tests of the reading of a control group's CPU quota, by which the export's default number of
// workers is bounded, on the texts the system would give.

#include "CpuQuota.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

TEST(CpuQuotaTest, ACpuMaxTextAllowsItsQuotaRoundedUp) {
  struct TCase {
    std::string_view Text;
    unsigned Expected;  // 0: no cap
  };
  const TCase Cases[] = {
      {"max 100000\n", 0},
      {"200000 100000\n", 2},
      {"150000 100000\n", 2},
      {"50000 100000\n", 1},
      {"100000 100000", 1},  // without its line end
      {"1000 1000000\n", 1},
      {"800000 100000\n", 8},
      {"18446744073709551615 1\n", UINT_MAX},
      // Malformed: no cap.
      {"", 0},
      {"\n", 0},
      {"max", 0},
      {"200000\n", 0},
      {"200000 0\n", 0},
      {"200000  100000\n", 0},
      {"-200000 100000\n", 0},
      {"200000 100000 7\n", 0},
      {"2e5 100000\n", 0},
      {"200000 100000\n\n", 0},
      {"18446744073709551616 100000\n", 0},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(QuotaProcessors(Case.Text), Case.Expected) << '"' << Case.Text << '"';
}

TEST(CpuQuotaTest, TheUnifiedLineOfProcSelfCgroupNamesTheGroup) {
  struct TCase {
    std::string_view Text;
    std::string_view Expected;
  };
  const TCase Cases[] = {
      {"0::/user.slice/user-1000.slice/session-2.scope\n",
       "/user.slice/user-1000.slice/session-2.scope"},
      {"0::/\n", "/"},
      {"0::/a", "/a"},
      // Beside the older hierarchies, whose lines name groups of their own.
      {"12:cpu,cpuacct:/docker/x\n1:name=systemd:/init.scope\n0::/init.scope\n", "/init.scope"},
      {"10:cpuset:/0::/x\n0::/y\n", "/y"},  // "0::" only at the start of a line
      // The older hierarchies only.
      {"4:memory:/x\n1:cpu:/\n", ""},
      {"", ""},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(UnifiedCgroup(Case.Text), Case.Expected) << Case.Text;
}

TEST(CpuQuotaTest, TheFewestProcessorsOfTheGroupAndItsAncestorsHold) {
  struct TCase {
    std::string_view Group;
    std::map<std::string, std::string> CpuMax;  // the groups that have the file
    unsigned Expected;
  };
  const TCase Cases[] = {
      {"/a/b/c", {}, 0},
      {"/a/b/c", {{"/", "max 100000\n"}, {"/a/b/c", "max 100000\n"}}, 0},
      {"/a/b/c", {{"/a/b/c", "300000 100000\n"}}, 3},
      // A cap above the group holds, and so does the root's (a container's own group).
      {"/a/b/c", {{"/a", "200000 100000\n"}, {"/a/b/c", "max 100000\n"}}, 2},
      {"/a/b/c", {{"/", "150000 100000\n"}}, 2},
      // The tightest cap wins, wherever it is on the way up.
      {"/a/b/c", {{"/a", "400000 100000\n"}, {"/a/b", "100000 100000\n"}, {"/a/b/c", "8 1\n"}}, 1},
      {"/a/b/c", {{"/a/b/c", "100000 100000\n"}, {"/a", "400000 100000\n"}}, 1},
      // A malformed file sets no cap, but does not hide those above it.
      {"/a/b", {{"/a/b", "garbage"}, {"/a", "500000 100000\n"}}, 5},
      {"/", {{"/", "600000 100000\n"}}, 6},
      // No group: nothing is read.
      {"", {{"/", "100000 100000\n"}}, 0},
  };
  for (const TCase& Case : Cases) {
    const unsigned Allowed =
        CgroupProcessors(Case.Group, [&](std::string_view AGroup, std::string& AText) {
          const auto Found = Case.CpuMax.find(std::string(AGroup));
          if (Found == Case.CpuMax.end()) return false;
          AText = Found->second;
          return true;
        });
    EXPECT_EQ(Allowed, Case.Expected) << Case.Group;
  }
}

TEST(CpuQuotaTest, EachGroupIsReadOnceFromTheProcesssUpToTheRoot) {
  const std::map<std::string_view, std::vector<std::string_view>> Cases = {
      {"/a/b/c", {"/a/b/c", "/a/b", "/a", "/"}},
      {"/user.slice/u.scope", {"/user.slice/u.scope", "/user.slice", "/"}},
      {"/", {"/"}},
      {"", {}},
      {"a/b", {}},  // not a path of the hierarchy
  };
  for (const auto& [Group, Expected] : Cases) {
    std::vector<std::string_view> Read;
    CgroupProcessors(Group, [&](std::string_view AGroup, std::string&) {
      Read.push_back(AGroup);
      return false;
    });
    EXPECT_EQ(Read, Expected) << Group;
  }
}
