// PoWriter: a gettext template (.pot) of texts and where they occur.
//
// The catalogue holds one entry per distinct text, in the order of first occurrence, with a
// reference for every occurrence; it is written whole at the end, since a later occurrence adds
// to an earlier entry. Every line break of a text (CR LF, CR or LF) is a LF in the catalogue,
// so texts that differ only in their line ends are one entry. A text that holds an Object
// Pascal Format directive is flagged object-pascal-format, so that msgfmt --check-format checks
// its translations. The output is UTF-8.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Constants.h"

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
/// path APath (UTF-8), that AChoice keeps: a resourcestring under its key, any other under the
/// path and the line of its first piece.
void AddConstants(const std::vector<TConstant>& AConstants, std::string_view APath,
                  TResourceStrings AChoice, TPoCatalogue& ACatalogue);

/// The entries of a template, gathered in order and written at the end.
class TPoCatalogue {
 public:
  /// Adds an occurrence of AText at AReference (UTF-8: a file's line as PoFileReference gives
  /// it, or a resourcestring's key); a control character in the reference, which would end or
  /// garble its comment line, becomes U+FFFD. Returns false and adds nothing for the empty
  /// text, which is the header's msgid, and for a text that a catalogue cannot carry: one
  /// holding a NUL, where gettext would cut it, or an EOT (U+0004), which gettext reads as the
  /// end of a message's context and refuses in a msgid.
  bool Add(std::u16string_view AText, std::string_view AReference);
  /// How many entries the catalogue holds, the header not counted.
  std::size_t EntryCount() const { return FEntries.size(); }
  /// Appends the template to AOut: the header entry, then every entry in order.
  void Write(std::string& AOut) const;

 private:
  /// One distinct text.
  struct TEntry {
    /// The text as the catalogue writes it, escaped, without the quotes: the key of its
    /// index, which stays in place as the index grows.
    const std::string* MsgId = nullptr;
    /// Whether the text holds a Format directive.
    bool Format = false;
    /// Where it occurs, in the order added.
    std::vector<std::string> References;
  };

  /// Appends AEntry to AOut.
  static void WriteEntry(const TEntry& AEntry, std::string& AOut);

  std::vector<TEntry> FEntries;
  /// The entries' indexes by their escaped text.
  std::unordered_map<std::string, std::size_t> FIndex;
};
