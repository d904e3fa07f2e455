// ExportSettings: the extension lists of the settings.

#include "ExportSettings.h"

#include <algorithm>

#include "Strg.h"

// Collects the entries in a list of its own and merges them into AExtensions only after the last
// one has passed, so a refused list changes nothing.
bool AddExtensions(std::u16string_view AList, std::vector<std::u16string>& AExtensions) {
  std::vector<std::u16string> Found;
  size_t Start = 0;
  while (true) {
    const size_t Comma = std::min(AList.find(u',', Start), AList.size());
    std::u16string_view Entry = AList.substr(Start, Comma - Start);
    // Only one dot goes: `..pas` becomes `.pas`, and a lone `.` counts as empty.
    if (!Entry.empty() && Entry.front() == u'.') Entry.remove_prefix(1);
    if (Entry.empty()) return false;
    Found.push_back(AsciiLowerCase(Entry));
    if (Comma == AList.size()) break;
    Start = Comma + 1;
  }
  for (std::u16string& Ext : Found)
    if (std::find(AExtensions.begin(), AExtensions.end(), Ext) == AExtensions.end())
      AExtensions.push_back(std::move(Ext));
  return true;
}
