// Constants: the string constants of one Pascal file as the compiler composes them, and which
// of them are resourcestrings.
//
// A string constant is a run of pieces written next to each other or joined by '+'. A piece is
// a literal, a character constant (#13, #$0D, #%1101, #&15), LineEnding or sLineBreak (a line
// break), or the name of a string constant declared earlier in the same file that is made of
// pieces alone. Anything else (another identifier, a call, an operator) ends the run; a run
// with no literal in it is no text. Every literal of the file is in exactly one constant, so the
// constants, in order, tile the literals that the scanner's literal pull gives (a literal left
// open at the end of the text is no token, so no constant holds it).
//
// A constant that is the whole value of a declaration 'Name = ...;' in a section opened by
// 'resourcestring' is marked with its key: the unit's name from the file's unit, program or
// library heading and the identifier, in lower case, joined by a dot (lclstrconsts.rsmbyes).

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Scanner.h"

/// One string constant of a file.
struct TConstant {
  /// Index of its first literal among the file's literals, counted from 0 in source order.
  std::size_t FirstLiteral = 0;
  /// How many literals it is made of (at least one); they follow FirstLiteral without a gap.
  std::size_t LiteralCount = 0;
  /// Its text: the values of its pieces joined.
  std::u16string Value;
  /// The key of the resourcestring it is the value of, lower case; empty when it is none.
  std::u16string ResourceKey;
  /// Line of its first piece, from 1.
  std::int64_t Line = 0;
  /// Column of its first piece, from 1, in UTF-16 units.
  std::int64_t Col = 0;

  /// Compares every field.
  bool operator==(const TConstant&) const = default;
};

/// Which constants a run keeps (--resourcestrings).
enum class TResourceStrings {
  rsAll,      ///< every constant
  rsOnly,     ///< only the resourcestrings: the catalogue a program's translators need
  rsExclude,  ///< only the texts still written into the code: what is not yet translatable
};

/// True when AChoice keeps a constant whose resourcestring key is AKey (empty for none).
constexpr bool Keeps(TResourceStrings AChoice, std::u16string_view AKey) {
  return AChoice == TResourceStrings::rsAll ||
         AKey.empty() == (AChoice == TResourceStrings::rsExclude);
}

/// True when AChoice keeps AConstant.
inline bool Keeps(TResourceStrings AChoice, const TConstant& AConstant) {
  return Keeps(AChoice, std::u16string_view(AConstant.ResourceKey));
}

/// The text LineEnding and sLineBreak stand for.
inline constexpr std::u16string_view kLineBreak = u"\n";

/// Where the characters of a text stand, from the line and column of a token: the offset of
/// each line's start, found by reading forward under the scanner's line-end rule.
class TLineCursor {
 public:
  /// A cursor at the start of AText, which must outlive it.
  explicit TLineCursor(const std::u16string& AText) : FText(AText) {}

  /// The offset in the text of the character at ALine, ACol (both from 1); fastest when asked
  /// in the order of the text.
  std::size_t Offset(std::int64_t ALine, std::int64_t ACol);

 private:
  /// Goes back to the start of the text.
  void Restart() {
    FIndex = 0;
    FLine = 1;
    FLineStart = 0;
  }
  /// Reads one unit, keeping the line and the line's start.
  void ReadUnit();

  const std::u16string& FText;
  std::size_t FIndex = 0;
  std::int64_t FLine = 1;
  std::size_t FLineStart = 0;
};

/// Tells from a text's literals alone, as the literal pull gives them, whether each of them is
/// a string constant of its own and none a resourcestring: then the finder's constants are
/// the literals one by one, and the token pass can be spared. That holds when the text never
/// mentions resourcestring and every literal's neighbours on both sides (blanks between) are
/// the start or end of the text, a character that ends a constant ( ; , ( ) [ ] = : < > ) and
/// does not open or close a comment, or a reserved word such as then, of or else that the
/// text never puts before an equals sign (where it might declare a constant of that name).
/// Anything else (a +, a quote, a #, another word, a digit, a comment) may join pieces, and
/// the answer is no; so is a neighbour on an earlier line that holds a slash, since it may
/// stand in a // comment. The answer errs only towards no.
class TLoneLiterals {
 public:
  /// A check of the literals of AText, which must outlive it.
  explicit TLoneLiterals(const std::u16string& AText);
  /// Takes the next literal: its opening quote at ALine, ACol, its closing quote at AEndLine,
  /// AEndCol unless it is left open (AClosed false) at the end of the text.
  void Add(std::int64_t ALine, std::int64_t ACol, std::int64_t AEndLine, std::int64_t AEndCol,
           bool AClosed);
  /// True while every literal taken stands alone.
  bool Alone() const;

 private:
  /// True when what stands before the opening quote at AAt ends every constant.
  bool AloneBefore(std::size_t AAt);
  /// True when what stands from AAt, just past a closing quote, ends every constant.
  bool AloneAfter(std::size_t AAt);
  /// True when no slash stands on AAt's line before it.
  bool NoSlashBefore(std::size_t AAt) const;
  /// Notes the word AWord next to a literal; false when it is no reserved word that may be.
  bool TakeWord(std::u16string_view AWord);

  const std::u16string& FText;
  TLineCursor FLines;
  bool FAlone;
  std::uint32_t FWords = 0;  // the reserved words seen next to literals, a bit each
};

/// Finds the string constants of Pascal texts through one reused scanner.
class TConstantFinder {
 public:
  /// The constants of AText in source order. ADefaultUnit names the unit for the keys of a
  /// text without a unit, program or library heading (an include file, say); when it is empty
  /// too, such a key is the identifier alone.
  std::vector<TConstant> Find(const std::u16string& AText, std::u16string_view ADefaultUnit = {});

 private:
  TScanner FScanner;
};

/// The constants of the text loaded into AScanner (see TConstantFinder::Find), read from its
/// start; AScanner is left at the start of the text again, which it keeps without a copy.
std::vector<TConstant> FindConstantsIn(TScanner& AScanner, std::u16string_view ADefaultUnit = {});

/// The constants of AText (see TConstantFinder::Find).
std::vector<TConstant> FindConstants(const std::u16string& AText,
                                     std::u16string_view ADefaultUnit = {});
