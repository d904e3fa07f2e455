// CpuQuota: how many processors a Linux control group's CPU quota leaves the process, read
// from the texts the system gives, so that a run starts no more threads than it can run.
//
// The process's group is the one /proc/self/cgroup names on its unified-hierarchy line,
// "0::PATH". Each group from it up to the root may cap the time its processes run: its
// cpu.max file holds "QUOTA PERIOD", QUOTA microseconds of processor time in every PERIOD
// microseconds, or "max PERIOD" for no cap; a group without the file has no cap either. The
// tightest cap on the way up is the one that holds. Only the texts are read here; the
// platform layer reads the files.

#pragma once

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>

/// The processors that the text of a cpu.max file allows: QUOTA / PERIOD rounded up, at least
/// one. 0 when it sets no cap: "max PERIOD", or a text that is neither.
inline unsigned QuotaProcessors(std::string_view ACpuMax) {
  if (ACpuMax.ends_with('\n')) ACpuMax.remove_suffix(1);
  const size_t Blank = ACpuMax.find(' ');
  if (Blank == std::string_view::npos) return 0;
  const auto Number = [](std::string_view AText, uint64_t& AValue) {
    const char* End = AText.data() + AText.size();
    const auto Result = std::from_chars(AText.data(), End, AValue);
    return !AText.empty() && Result.ec == std::errc() && Result.ptr == End;
  };
  uint64_t Quota = 0;
  uint64_t Period = 0;
  if (!Number(ACpuMax.substr(0, Blank), Quota) || !Number(ACpuMax.substr(Blank + 1), Period) ||
      Period == 0)
    return 0;
  const uint64_t Processors = Quota / Period + (Quota % Period != 0 ? 1 : 0);
  return static_cast<unsigned>(std::clamp<uint64_t>(Processors, 1, UINT_MAX));
}

/// The group that the text of /proc/self/cgroup puts the process in on the unified hierarchy:
/// the PATH of its line "0::PATH"; empty when no line is one (a system with the older
/// hierarchies only).
inline std::string_view UnifiedCgroup(std::string_view AProcCgroup) {
  while (!AProcCgroup.empty()) {
    const size_t End = std::min(AProcCgroup.find('\n'), AProcCgroup.size());
    const std::string_view Line = AProcCgroup.substr(0, End);
    if (Line.starts_with("0::")) return Line.substr(3);
    AProcCgroup.remove_prefix(std::min(End + 1, AProcCgroup.size()));
  }
  return {};
}

/// The processors that the caps of the group AGroup (a path such as "/user.slice/x", as
/// UnifiedCgroup gives it) and of the groups above it up to the root "/" allow: the fewest
/// any of them allows, 0 when none sets a cap. AReadCpuMax(AGroup, AText) puts the text of a
/// group's cpu.max in AText and returns true, or returns false where the group has none.
template <class TReadCpuMax>
unsigned CgroupProcessors(std::string_view AGroup, TReadCpuMax AReadCpuMax) {
  unsigned Fewest = 0;
  while (AGroup.starts_with('/')) {
    std::string Text;
    if (AReadCpuMax(AGroup, Text)) {
      const unsigned Allowed = QuotaProcessors(Text);
      if (Allowed > 0 && (Fewest == 0 || Allowed < Fewest)) Fewest = Allowed;
    }
    if (AGroup == "/") break;
    const size_t Slash = AGroup.rfind('/');
    AGroup = AGroup.substr(0, Slash == 0 ? 1 : Slash);  // "/a" goes up to "/"
  }
  return Fewest;
}
