// PoTemplate: the contexts of a gettext template, by the references of their entries.

#include "PoTemplate.h"

#include <vector>

namespace {

/// The content of the quoted string that ALine is from AAt on, without the quotes; false when
/// it is not one quoted string, perhaps followed by blanks.
bool QuotedString(std::string_view ALine, std::size_t AAt, std::string_view& AContent) {
  while (AAt < ALine.size() && (ALine[AAt] == ' ' || ALine[AAt] == '\t'))
    ++AAt;
  if (AAt >= ALine.size() || ALine[AAt] != '"') return false;
  const std::size_t Start = ++AAt;
  while (AAt < ALine.size() && ALine[AAt] != '"')
    AAt += ALine[AAt] == '\\' ? 2 : 1;
  if (AAt >= ALine.size()) return false;
  AContent = ALine.substr(Start, AAt - Start);
  for (++AAt; AAt < ALine.size(); ++AAt)
    if (ALine[AAt] != ' ' && ALine[AAt] != '\t' && ALine[AAt] != '\r') return false;
  return true;
}

/// The length of the keyword ALine begins with, followed by a blank; 0 for none.
std::size_t KeywordLength(std::string_view ALine) {
  for (const std::string_view Keyword : {"msgctxt", "msgid_plural", "msgid", "msgstr"}) {
    if (ALine.substr(0, Keyword.size()) != Keyword) continue;
    std::size_t At = Keyword.size();
    if (Keyword == "msgstr" && At < ALine.size() && ALine[At] == '[') {
      const std::size_t Close = ALine.find(']', At);
      if (Close == std::string_view::npos || Close == At + 1) return 0;
      for (std::size_t I = At + 1; I < Close; ++I)
        if (ALine[I] < '0' || ALine[I] > '9') return 0;
      At = Close + 1;
    }
    if (At < ALine.size() && (ALine[At] == ' ' || ALine[At] == '\t')) return At;
  }
  return 0;
}

/// What the reader has gathered of the entry being read.
struct TEntryBeingRead {
  std::vector<std::string_view> References;
  std::string Context;
  bool HasContext = false;
  bool InContext = false;  // the last keyword was msgctxt, so strings go on with it
  bool Keywords = false;   // a keyword has been read since the references

  /// Puts the entry's context under each of its references, and starts the next entry.
  void End(std::unordered_map<std::string, std::string>& AContexts) {
    if (HasContext)
      for (const std::string_view Reference : References)
        AContexts[std::string(Reference)] = Context;
    *this = {};
  }
};

/// Adds the references of the comment line ALine, "#: ref ref ...", to AEntry.
void AddReferences(std::string_view ALine, TEntryBeingRead& AEntry) {
  std::size_t At = 2;
  while (At < ALine.size()) {
    while (At < ALine.size() && (ALine[At] == ' ' || ALine[At] == '\t' || ALine[At] == '\r'))
      ++At;
    const std::size_t Start = At;
    while (At < ALine.size() && ALine[At] != ' ' && ALine[At] != '\t' && ALine[At] != '\r')
      ++At;
    if (At > Start) AEntry.References.push_back(ALine.substr(Start, At - Start));
  }
}

}  // namespace

bool ReadTemplateContexts(std::string_view ABytes,
                          std::unordered_map<std::string, std::string>& AContexts,
                          std::size_t& ALine) {
  TEntryBeingRead Entry;
  ALine = 0;
  while (!ABytes.empty()) {
    ++ALine;
    const std::size_t Break = ABytes.find('\n');
    std::string_view Line = ABytes.substr(0, Break);
    ABytes.remove_prefix(Break == std::string_view::npos ? ABytes.size() : Break + 1);
    if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
    std::string_view Content;
    if (Line.find_first_not_of(" \t") == std::string_view::npos) continue;
    if (Line[0] == '#') {
      // A comment after an entry's keywords begins the next entry.
      if (Entry.Keywords) Entry.End(AContexts);
      if (Line.substr(0, 2) == "#:") AddReferences(Line, Entry);
      continue;
    }
    if (Line[0] == '"') {
      if (!Entry.Keywords || !QuotedString(Line, 0, Content)) return false;
      if (Entry.InContext) Entry.Context += Content;
      continue;
    }
    const std::size_t Keyword = KeywordLength(Line);
    if (Keyword == 0 || !QuotedString(Line, Keyword, Content)) return false;
    const bool IsContext = Line.substr(0, Keyword) == "msgctxt";
    // msgctxt or msgid after an entry's msgstr begins the next entry.
    if (Entry.Keywords && !Entry.InContext && (IsContext || Line.substr(0, 6) == "msgid "))
      Entry.End(AContexts);
    Entry.Keywords = true;
    Entry.InContext = IsContext;
    if (IsContext) {
      Entry.HasContext = true;
      Entry.Context = std::string(Content);
    }
  }
  Entry.End(AContexts);
  ALine = 0;
  return true;
}
