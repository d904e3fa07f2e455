// PoWriter: the gettext template's entries, escaping and format flag.

#include "PoWriter.h"

#include <algorithm>
#include <utility>

#include "PascalChars.h"
#include "Utf8.h"

namespace {

/// The header entry: its msgid is the empty text.
constexpr std::string_view kHeader =
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"MIME-Version: 1.0\\n\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\"Content-Transfer-Encoding: 8bit\\n\"\n";

/// The characters no msgid can hold: NUL ends it, and EOT is the separator of a context.
constexpr std::u16string_view kUncarried{u"\0\x04", 2};

/// U+FFFD, U+2068 and U+2069 in UTF-8.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr std::string_view kIsolateBegin = "\xE2\x81\xA8";
constexpr std::string_view kIsolateEnd = "\xE2\x81\xA9";

/// True for 0 to 9.
bool IsDigit(char16_t ACh) {
  return ACh >= u'0' && ACh <= u'9';
}

/// True for a control character of ASCII, DEL included.
bool IsControl(char32_t ACh) {
  return ACh < 0x20 || ACh == 0x7F;
}

/// Appends AReference to AOut with each control character, which would end or garble its
/// comment line, as U+FFFD.
void AppendReference(std::string_view AReference, std::string& AOut) {
  std::size_t From = 0;
  for (std::size_t I = 0; I < AReference.size(); ++I) {
    if (!IsControl(static_cast<unsigned char>(AReference[I]))) continue;
    AOut.append(AReference.substr(From, I - From));
    AOut += kReplacement;
    From = I + 1;
  }
  AOut.append(AReference.substr(From));
}

/// True for a conversion type of Format, in either case.
bool IsFormatType(char16_t ACh) {
  return std::u16string_view(u"duxefgnmsp").find(LowerAscii(ACh)) != std::u16string_view::npos;
}

/// Passes over a width or precision at AAt: digits or one '*'.
std::size_t SkipCount(std::u16string_view AText, std::size_t AAt) {
  if (AAt < AText.size() && AText[AAt] == u'*') return AAt + 1;
  while (AAt < AText.size() && IsDigit(AText[AAt]))
    ++AAt;
  return AAt;
}

/// True when a directive other than %% begins after the percent sign at AAt - 1.
bool IsDirectiveAt(std::u16string_view AText, std::size_t AAt) {
  std::size_t At = AAt;
  while (At < AText.size() && IsDigit(AText[At]))
    ++At;
  if (At < AText.size() && AText[At] == u':') {
    ++At;  // an index, perhaps empty
  } else if (AAt + 1 < AText.size() && AText[AAt] == u'*' && AText[AAt + 1] == u':') {
    At = AAt + 2;
  } else {
    At = AAt;  // the digits, if any, are the width
  }
  if (At < AText.size() && AText[At] == u'-') ++At;
  At = SkipCount(AText, At);
  if (At < AText.size() && AText[At] == u'.') {
    const std::size_t Precision = At + 1;
    At = SkipCount(AText, Precision);
    if (At == Precision) return false;  // a period needs a precision
  }
  return At < AText.size() && IsFormatType(AText[At]);
}

/// Appends the octal escape of the byte AByte.
void AppendOctal(unsigned AByte, std::string& AOut) {
  AOut += '\\';
  AOut += static_cast<char>('0' + ((AByte >> 6) & 7));
  AOut += static_cast<char>('0' + ((AByte >> 3) & 7));
  AOut += static_cast<char>('0' + (AByte & 7));
}

/// Appends the escaped text AMsgId as the quoted strings of a PO keyword: one string, or, when
/// the text has line breaks, an empty one and then a string per line, each but perhaps the
/// last ending in its \n.
void AppendPoStrings(std::string_view AKeyword, std::string_view AMsgId, std::string& AOut) {
  AOut += AKeyword;
  std::size_t LineStart = 0;
  bool Broken = false;
  for (std::size_t I = 0; I + 1 < AMsgId.size(); ++I) {
    if (AMsgId[I] != '\\') continue;
    ++I;  // an escape is a backslash, a character that is none, and perhaps digits after it
    if (AMsgId[I] != 'n') continue;
    if (!Broken) AOut += " \"\"";
    Broken = true;
    AOut += "\n\"";
    AOut += AMsgId.substr(LineStart, I + 1 - LineStart);
    AOut += '"';
    LineStart = I + 1;
  }
  if (!Broken) {
    AOut += " \"";
    AOut += AMsgId;
    AOut += '"';
  } else if (LineStart < AMsgId.size()) {
    AOut += "\n\"";
    AOut += AMsgId.substr(LineStart);
    AOut += '"';
  }
  AOut += '\n';
}

}  // namespace

bool HasFormatDirective(std::u16string_view AText) {
  for (std::size_t I = 0; I + 1 < AText.size(); ++I) {
    if (AText[I] != u'%') continue;
    if (AText[I + 1] == u'%' || IsDirectiveAt(AText, I + 1)) return true;
  }
  return false;
}

void AppendPoEscaped(std::u16string_view AText, std::string& AOut) {
  std::size_t I = 0;
  while (I < AText.size()) {
    const char16_t Ch = AText[I];
    if (Ch >= 0x80) {
      // Everything from U+0080 is written as UTF-8, a run at a time so pairs stay whole.
      std::size_t End = I;
      while (End < AText.size() && AText[End] >= 0x80)
        ++End;
      AppendEncodedUtf8(AText.substr(I, End - I), false, AOut);
      I = End;
      continue;
    }
    ++I;
    if (Ch == u'\r' || Ch == u'\n') {
      AOut += "\\n";
      if (Ch == u'\r' && I < AText.size() && AText[I] == u'\n') ++I;  // CR LF is one break
    } else if (Ch == u'\\' || Ch == u'"') {
      AOut += '\\';
      AOut += static_cast<char>(Ch);
    } else if (Ch == u'\t') {
      AOut += "\\t";
    } else if (IsControl(Ch)) {
      AppendOctal(Ch, AOut);
    } else {
      AOut += static_cast<char>(Ch);
    }
  }
}

std::string PoFileReference(std::string_view APath, std::int64_t ALine) {
  std::string Reference;
  const bool Isolate = APath.find(' ') != std::string_view::npos;
  if (Isolate) Reference += kIsolateBegin;
  Reference += APath;
  if (Isolate) Reference += kIsolateEnd;
  Reference += ':';
  Reference += std::to_string(ALine);
  return Reference;
}

void AddConstants(const TConstants& AConstants, std::string_view APath, TResourceStrings AChoice,
                  TPoCatalogue& ACatalogue, std::string_view AOwner) {
  std::string Key;
  for (const TConstant& Constant : AConstants) {
    if (!Keeps(AChoice, Constant)) continue;
    if (Constant.ResourceKey.empty()) {
      ACatalogue.AddAt(Constant.Value, APath, Constant.Line);
    } else {
      const bool Bare = Constant.ResourceKey.find(u'.') == std::u16string_view::npos;
      Key.clear();
      AppendEncodedUtf8(Constant.ResourceKey, false, Key);
      ACatalogue.AddKeyed(Constant.Value, Key, Bare ? AOwner : std::string_view());
    }
  }
}

bool KeyBefore(std::string_view ALeft, std::string_view ARight) {
  const auto Upper = [](char ACh) {
    return static_cast<unsigned char>(ACh >= 'a' && ACh <= 'z' ? ACh - 32 : ACh);
  };
  const std::size_t Common = std::min(ALeft.size(), ARight.size());
  for (std::size_t I = 0; I < Common; ++I)
    if (Upper(ALeft[I]) != Upper(ARight[I])) return Upper(ALeft[I]) < Upper(ARight[I]);
  return ALeft.size() < ARight.size();
}

bool TPoCatalogue::Escape(std::u16string_view AText, std::size_t AFrom) {
  FScratch.resize(AFrom);
  if (AText.empty() || AText.find_first_of(kUncarried) != std::u16string_view::npos) return false;
  AppendPoEscaped(AText, FScratch);
  return true;
}

void TPoCatalogue::TTextTable::Grow() {
  std::vector<TSlot> Old(std::max<std::size_t>(64, FSlots.size() * 2));
  Old.swap(FSlots);
  const std::size_t Mask = FSlots.size() - 1;
  for (const TSlot& Slot : Old) {
    if (Slot.Entry == kNoEntry) continue;
    std::size_t At = Slot.Hash & Mask;
    while (FSlots[At].Entry != kNoEntry)
      At = (At + 1) & Mask;
    FSlots[At] = Slot;
  }
}

std::uint32_t TPoCatalogue::HashOf(std::string_view AText) {
  const std::size_t Hash = std::hash<std::string_view>()(AText);
  return static_cast<std::uint32_t>(Hash ^ (static_cast<std::uint64_t>(Hash) >> 32));
}

TPoCatalogue::TEntry& TPoCatalogue::EntryFor(std::size_t AMsgIdStart, std::u16string_view AText,
                                             bool& AIsNew) {
  const auto Entries = static_cast<std::uint32_t>(FEntries.size());
  const std::string_view Key(FScratch);
  TTextTable::TSlot& Slot = FIndex.FindOrAdd(
      Key, HashOf(Key), [this](std::uint32_t AEntry) { return IndexKeyOf(FEntries[AEntry]); },
      Entries, AIsNew);
  if (!AIsNew) return FEntries[Slot.Entry];
  const std::string_view IndexKey = FTexts.Keep(Key);
  TEntry& Entry = FEntries.emplace_back();
  Entry.MsgId = IndexKey.substr(AMsgIdStart);
  if (AMsgIdStart > 0) Entry.Key = IndexKey.substr(0, AMsgIdStart - 1);
  Entry.Format = HasFormatDirective(AText);
  bool NewText = false;
  ++FTextUses
        .FindOrAdd(
            Entry.MsgId, HashOf(Entry.MsgId),
            [this](std::uint32_t AEntry) { return FEntries[AEntry].MsgId; }, Entries, NewText)
        .Count;
  return Entry;
}

bool TPoCatalogue::AddOccurrence(std::u16string_view AText, std::string_view APlace,
                                 std::int64_t ALine) {
  if (!Escape(AText, 0)) return false;
  bool IsNew = false;
  TEntry& Entry = EntryFor(0, AText, IsNew);
  const auto Index = static_cast<std::uint32_t>(FReferences.size());
  FReferences.push_back({APlace, ALine, kNoReference});
  if (Entry.LastReference == kNoReference)
    Entry.FirstReference = Index;
  else
    FReferences[Entry.LastReference].Next = Index;
  Entry.LastReference = Index;
  return true;
}

bool TPoCatalogue::Add(std::u16string_view AText, std::string_view AReference) {
  std::string Place;
  AppendReference(AReference, Place);
  return AddOccurrence(AText, FTexts.Keep(Place), -1);
}

bool TPoCatalogue::AddAt(std::u16string_view AText, std::string_view APath, std::int64_t ALine) {
  if (FLastPlace.empty() || APath != FLastPath) {
    FLastPath.assign(APath);
    std::string Place;
    AppendReference(PoFileReference(APath, 0), Place);
    Place.resize(Place.size() - 2);  // ":0": the line is written with each reference
    FLastPlace = FTexts.Keep(Place);
  }
  return AddOccurrence(AText, FLastPlace, ALine);
}

bool TPoCatalogue::AddKeyed(std::u16string_view AText, std::string_view AKey,
                            std::string_view AOwner) {
  // The index tells a key and a text apart by the EOT between them, which neither holds.
  FScratch.clear();
  AppendReference(AKey, FScratch);
  const std::size_t KeyLength = FScratch.size();
  FScratch += '\x04';
  if (!Escape(AText, KeyLength + 1)) return false;
  bool IsNew = false;
  TEntry& Entry = EntryFor(KeyLength + 1, AText, IsNew);
  if (IsNew) {
    Entry.Owner = AOwner.empty() ? std::string_view() : FTexts.Keep(AOwner);
  } else if (Entry.Owner != AOwner) {
    Entry.Owner = {};  // met where no inclusion withdraws it
  }
  return true;
}

void TPoCatalogue::Withdraw(const std::unordered_set<std::string>& AOwners) {
  if (AOwners.empty()) return;
  for (TEntry& Entry : FEntries) {
    if (Entry.Withdrawn || Entry.Owner.empty() || AOwners.count(std::string(Entry.Owner)) == 0)
      continue;
    Entry.Withdrawn = true;
    --FTextUses
          .Find(Entry.MsgId, HashOf(Entry.MsgId),
                [this](std::uint32_t AIndex) { return FEntries[AIndex].MsgId; })
          ->Count;
    ++FWithdrawn;
  }
}

std::string_view TPoCatalogue::ContextOf(const TEntry& AEntry) const {
  if (AEntry.Key.empty()) return {};
  if (!FKeptContexts.empty()) {
    const auto Kept = FKeptContexts.find(std::string(AEntry.Key));
    if (Kept != FKeptContexts.end()) return Kept->second;
  }
  const TTextTable::TSlot* Uses =
      FTextUses.Find(AEntry.MsgId, HashOf(AEntry.MsgId),
                     [this](std::uint32_t AIndex) { return FEntries[AIndex].MsgId; });
  return Uses && Uses->Count > 1 ? AEntry.Key : std::string_view();
}

void TPoCatalogue::Write(std::string& AOut, TPoOrder AOrder,
                         const std::function<void()>& AOnEntry) const {
  AOut += kHeader;
  std::vector<const TEntry*> Order;
  Order.reserve(FEntries.size() - FWithdrawn);
  for (const TEntry& Entry : FEntries)
    if (!Entry.Withdrawn) Order.push_back(&Entry);
  if (AOrder == TPoOrder::poKey)
    std::stable_sort(Order.begin(), Order.end(), [](const TEntry* ALeft, const TEntry* ARight) {
      if (ALeft->Key.empty() || ARight->Key.empty())
        return !ALeft->Key.empty() && ARight->Key.empty();
      return KeyBefore(ALeft->Key, ARight->Key);
    });
  for (const TEntry* Entry : Order) {
    AOut += '\n';
    WriteEntry(*Entry, AOut);
    if (AOnEntry) AOnEntry();
  }
}

void TPoCatalogue::WriteEntry(const TEntry& AEntry, std::string& AOut) const {
  if (!AEntry.Key.empty()) {
    AOut += "#: ";
    AOut += AEntry.Key;
    AOut += '\n';
  }
  for (std::uint32_t At = AEntry.FirstReference; At != kNoReference; At = FReferences[At].Next) {
    const TReference& Reference = FReferences[At];
    AOut += "#: ";
    AOut += Reference.Place;
    if (Reference.Line >= 0) {
      AOut += ':';
      AOut += std::to_string(Reference.Line);
    }
    AOut += '\n';
  }
  if (AEntry.Format) AOut += "#, object-pascal-format\n";
  const std::string_view Context = ContextOf(AEntry);
  if (!Context.empty()) {
    AOut += "msgctxt \"";
    AOut += Context;
    AOut += "\"\n";
  }
  AppendPoStrings("msgid", AEntry.MsgId, AOut);
  AOut += "msgstr \"\"\n";
}
