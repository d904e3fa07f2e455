// PoWriter: a gettext template (.pot) of texts and where they occur.
//
// The catalogue holds one entry per keyed text and one per distinct other text, in the order of
// first occurrence or by key; it is written whole at the end, since a later occurrence adds to
// an earlier entry. Every line break of a text (CR LF, CR or LF) is a LF in the catalogue, so
// texts that differ only in their line ends are one entry. A text that holds an Object Pascal
// Format directive is flagged object-pascal-format, so that msgfmt --check-format checks its
// translations. The output is UTF-8.

#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Constants.h"
#include "TextBlocks.h"

/// True when AText holds a directive of Object Pascal's Format: %% or
/// %[index:][-][width][.precision]type, where index, width and precision are digits or '*',
/// the index may be empty, and type is one of d u x e f g n m s p in either case.
bool HasFormatDirective(std::u16string_view AText);

/// Appends AText to AOut as the content of a PO string, without the quotes: UTF-8, with a
/// backslash before a backslash or a double quote, \n for every line break, \t for a tab and
/// an octal escape for every other control character. AText must not hold a NUL or an EOT (see
/// TPoCatalogue::Add).
void AppendPoEscaped(std::u16string_view AText, std::string& AOut);

/// The reference to line ALine of the file APath (UTF-8): path:line, the path between U+2068
/// and U+2069 when it holds a space, as GNU gettext writes such a name, since references are
/// separated by spaces.
std::string PoFileReference(std::string_view APath, std::int64_t ALine);

class TPoCatalogue;

/// Adds to ACatalogue every constant of AConstants, those of the file whose records show the
/// path APath (UTF-8), that AChoice keeps: a keyed text (a resourcestring or a form's text)
/// under its key, any other under the path and the line of its first piece. Given AOwner, a key
/// without a unit (that of a file without a heading) is added as AOwner's, to be withdrawn if a
/// unit of the run turns out to include that file.
void AddConstants(const TConstants& AConstants, std::string_view APath, TResourceStrings AChoice,
                  TPoCatalogue& ACatalogue, std::string_view AOwner = {});

/// The order of a template's entries.
enum class TPoOrder {
  poSource,  ///< the order of first occurrence
  poKey,     ///< keyed entries by key, as Free Pascal's CompareText orders them; the rest after
};

/// True when the key ALeft comes before ARight as Free Pascal's CompareText compares them: byte
/// by byte, with the ASCII letters in upper case (so '_' comes after every letter).
bool KeyBefore(std::string_view ALeft, std::string_view ARight);

/// The entries of a template, gathered in order and written at the end. A keyed text (a
/// resourcestring or a form's text) is an entry of its own with its key as its reference; any
/// other text is one entry per distinct text with a reference for every occurrence. A keyed
/// entry whose text another entry shares carries its key as its context (msgctxt), so that each
/// translates on its own, as Lazarus writes its templates; so does one whose key had a context
/// in the template being updated, with that context as it was written.
class TPoCatalogue {
 public:
  /// Adds an occurrence of AText, which is no keyed text, at AReference (UTF-8: a file's line
  /// as PoFileReference gives it); a control character in the reference, which would end or
  /// garble its comment line, becomes U+FFFD. Returns false and adds nothing for the empty
  /// text, which is the header's msgid, and for a text that a catalogue cannot carry: one
  /// holding a NUL, where gettext would cut it, or an EOT (U+0004), which gettext reads as the
  /// end of a message's context and refuses in a msgid.
  bool Add(std::u16string_view AText, std::string_view AReference);
  /// Adds the keyed text AText under AKey (UTF-8), as Add does; the same key with the same
  /// text again adds nothing. An entry given AOwner, a file's path, goes again with Withdraw.
  bool AddKeyed(std::u16string_view AText, std::string_view AKey, std::string_view AOwner = {});
  /// Takes out the entries whose owner is one of AOwners.
  void Withdraw(const std::unordered_set<std::string>& AOwners);
  /// Keeps, for each key of AContexts, the context given there (escaped as a PO string holds
  /// it, without the quotes): the contexts of the template being updated.
  void KeepContexts(std::unordered_map<std::string, std::string> AContexts) {
    FKeptContexts = std::move(AContexts);
  }
  /// How many entries the catalogue holds, the header not counted.
  std::size_t EntryCount() const { return FEntries.size() - FWithdrawn; }
  /// Adds an occurrence of AText, which is no keyed text, at line ALine of the file whose
  /// records show the path APath (UTF-8), as Add does with PoFileReference(APath, ALine); the
  /// path is kept once for all the references to it in a row.
  bool AddAt(std::u16string_view AText, std::string_view APath, std::int64_t ALine);
  /// Appends the template to AOut: the header entry, then every entry in AOrder; given
  /// AOnEntry, calls it after each entry, so that a large template can go out as it is written
  /// rather than be held whole.
  void Write(std::string& AOut, TPoOrder AOrder = TPoOrder::poSource,
             const std::function<void()>& AOnEntry = {}) const;

 private:
  /// None of the references.
  static constexpr std::uint32_t kNoReference = UINT32_MAX;

  /// One entry; its texts are kept in FTexts.
  struct TEntry {
    /// The text as the catalogue writes it, escaped, without the quotes: the end of its key in
    /// the index.
    std::string_view MsgId;
    /// The key of a keyed text, its one reference; empty for any other text.
    std::string_view Key;
    /// The file whose inclusion withdraws it; empty for none.
    std::string_view Owner;
    /// Where any other text occurs, in the order added: the first and last of a chain in
    /// FReferences.
    std::uint32_t FirstReference = kNoReference;
    std::uint32_t LastReference = kNoReference;
    /// Whether the text holds a Format directive.
    bool Format = false;
    /// Taken out by Withdraw.
    bool Withdrawn = false;
  };

  /// One occurrence of a text: a file's reference and a line (Place, its path and a colon,
  /// and Line), or a whole reference in Place when Line is negative; and the next occurrence
  /// of the same entry.
  struct TReference {
    std::string_view Place;
    std::int64_t Line = -1;
    std::uint32_t Next = kNoReference;
  };

  /// An index of entries by a text that each entry gives: open addressing over entry numbers,
  /// each with its text's hash beside it (and a count for whoever keeps one), so that an entry
  /// costs a few bytes of the index and no allocation of its own.
  class TTextTable {
   public:
    struct TSlot {
      std::uint32_t Entry = kNoEntry;
      std::uint32_t Hash = 0;
      std::uint32_t Count = 0;
    };
    /// The slot of the entry whose text (as ATextOf gives an entry's) is AText, hashed AHash;
    /// when there is none, a slot made for the entry ANew, and AIsNew set.
    template <typename TTextOf>
    TSlot& FindOrAdd(std::string_view AText, std::uint32_t AHash, const TTextOf& ATextOf,
                     std::uint32_t ANew, bool& AIsNew) {
      if ((FUsed + 1) * 2 > FSlots.size()) Grow();
      const std::size_t Mask = FSlots.size() - 1;
      for (std::size_t At = AHash & Mask;; At = (At + 1) & Mask) {
        TSlot& Slot = FSlots[At];
        AIsNew = Slot.Entry == kNoEntry;
        if (AIsNew) {
          Slot.Entry = ANew;
          Slot.Hash = AHash;
          ++FUsed;
          return Slot;
        }
        if (Slot.Hash == AHash && ATextOf(Slot.Entry) == AText) return Slot;
      }
    }
    /// The slot of the entry whose text is AText; null when there is none.
    template <typename TTextOf>
    const TSlot* Find(std::string_view AText, std::uint32_t AHash, const TTextOf& ATextOf) const {
      if (FSlots.empty()) return nullptr;
      const std::size_t Mask = FSlots.size() - 1;
      for (std::size_t At = AHash & Mask;; At = (At + 1) & Mask) {
        const TSlot& Slot = FSlots[At];
        if (Slot.Entry == kNoEntry) return nullptr;
        if (Slot.Hash == AHash && ATextOf(Slot.Entry) == AText) return &Slot;
      }
    }
    /// Find, for a slot to change.
    template <typename TTextOf>
    TSlot* Find(std::string_view AText, std::uint32_t AHash, const TTextOf& ATextOf) {
      return const_cast<TSlot*>(std::as_const(*this).Find(AText, AHash, ATextOf));
    }

   private:
    /// Twice the slots, each entry where its hash puts it.
    void Grow();

    std::vector<TSlot> FSlots;  // a power of two of them, at most half used
    std::size_t FUsed = 0;
  };

  /// None of the entries.
  static constexpr std::uint32_t kNoEntry = UINT32_MAX;

  /// The hash of a text of the index.
  static std::uint32_t HashOf(std::string_view AText);
  /// The text AEntry is indexed by: its escaped text, after its key and an EOT for a keyed one.
  static std::string_view IndexKeyOf(const TEntry& AEntry) {
    return AEntry.Key.empty()
               ? AEntry.MsgId
               : std::string_view(AEntry.Key.data(), AEntry.Key.size() + 1 + AEntry.MsgId.size());
  }

  /// The escaped text of AText, in FScratch after AFrom; false for a text a catalogue cannot
  /// carry.
  bool Escape(std::u16string_view AText, std::size_t AFrom);
  /// The entry under the index key in FScratch, whose escaped text begins at AMsgIdStart, made
  /// when it is new.
  TEntry& EntryFor(std::size_t AMsgIdStart, std::u16string_view AText, bool& AIsNew);
  /// Adds the occurrence APlace, ALine (see TReference) of the text AText.
  bool AddOccurrence(std::u16string_view AText, std::string_view APlace, std::int64_t ALine);
  /// The context AEntry is written with, escaped; empty for none.
  std::string_view ContextOf(const TEntry& AEntry) const;
  /// Appends AEntry to AOut.
  void WriteEntry(const TEntry& AEntry, std::string& AOut) const;

  std::deque<TEntry> FEntries;
  std::deque<TReference> FReferences;
  /// The keys and texts of the entries, the references' places and the owners.
  TTextBlocks<char> FTexts;
  /// The entries by the texts IndexKeyOf gives.
  TTextTable FIndex;
  /// How many entries each escaped text has: the first entry with the text, and the count.
  TTextTable FTextUses;
  std::unordered_map<std::string, std::string> FKeptContexts;
  std::size_t FWithdrawn = 0;
  /// Room for an index key being made, reused.
  std::string FScratch;
  /// The path given to AddAt last, and its place as the references keep it.
  std::string FLastPath;
  std::string_view FLastPlace;
};
