// JoinGuess: what the characters of a text tell, without its tokens, about the string constants
// the token pass would find there: whether anything may join a literal to a piece before or
// after it (TNeighbours), which names a declaration may give a value (TDeclaredNames), whether
// a conditional directive stands between two tokens, and where a section's keyword may stand.
// Every answer errs only towards what makes the finder read tokens. Private to the constants'
// finder (Constants.cpp and its units).

#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "PascalChars.h"

namespace constant_finder {

/// The keyword that opens a resourcestring section.
inline constexpr std::u16string_view kResourceString = u"resourcestring";

/// The length of the names LineEnding and sLineBreak.
inline constexpr std::size_t kLineBreakNameLength = 10;

/// True when the identifier AName is LineEnding or sLineBreak, in any letter case.
inline bool IsLineBreakName(std::u16string_view AName) {
  return AName.size() == kLineBreakNameLength &&
         (EqualsInAnyCase(AName, u"lineending") || EqualsInAnyCase(AName, u"slinebreak"));
}

/// A set of lengths, those past 63 taken as one.
class TLengthSet {
 public:
  TLengthSet() = default;
  explicit TLengthSet(std::size_t ALength) { Add(ALength); }
  /// Adds ALength.
  void Add(std::size_t ALength) { FBits |= Bit(ALength); }
  /// False when no length of the set is ALength.
  bool MayHold(std::size_t ALength) const { return (FBits & Bit(ALength)) != 0; }

 private:
  static std::uint64_t Bit(std::size_t ALength) {
    return std::uint64_t{1} << (ALength < 63 ? ALength : 63);
  }
  std::uint64_t FBits = 0;
};

/// True when the text from AFrom to ATo, which lies between two tokens of a text in Pascal
/// style, holds a conditional directive; ANesting tells whether comments nest at AFrom. Between
/// two tokens there are only blanks, characters the scanner passes over and comments: the
/// comments are read as the scanner reads them, a mode directive among them switching the
/// nesting of those after it, so that a directive's look-alike inside a comment counts for
/// nothing.
bool HoldsConditional(std::u16string_view AText, std::size_t AFrom, std::size_t ATo, bool ANesting);

/// True when some place of APlaces, where AText holds the word resourcestring, may be followed
/// by something other than a name: an equals sign, a comment or a character the scanner passes
/// over. After a semicolon in a const section, 'resourcestring =' declares a constant of that
/// name rather than opening a section, so there the section the fast reading does not follow
/// counts.
bool ResourceStringMayBeAName(std::u16string_view AText, const std::vector<std::size_t>& APlaces);

/// The places where AText may hold the keyword AWord (lower case), in any letter case, in
/// order: where the word is a whole identifier token.
std::vector<std::size_t> KeywordPlaces(std::u16string_view AText, std::u16string_view AWord);

/// The names that the whole pass may give a value, as far as a text's characters tell: an
/// identifier before an equals sign where a declaration may begin (after a semicolon or the word
/// const or resourcestring, or where a comment may hide what stands there) whose value may begin
/// with a piece (a literal, a character constant, LineEnding or sLineBreak, such a name, or a
/// comment that may hide one). Where something other than blanks or a token may stand between a
/// name and its equals sign, any name may be one. Equals signs inside comments and literals
/// count too: the set only ever holds more names than the whole pass gives a value, never fewer.
/// The set holds the names' hashes alone, 8 bytes a name: two names with one hash are one, which
/// only makes it hold more.
class TDeclaredNames {
 public:
  explicit TDeclaredNames(std::u16string_view AText) : FText(AText) {}

  /// True when the identifier AName (in any letter case) may be such a name; the text is read
  /// on the first call.
  bool MayBeDeclared(std::u16string_view AName);

 private:
  /// What a declaration's value begins with.
  enum class TValueStart { vsPiece, vsName, vsNoPiece };

  /// Reads the text for the names, once.
  void Read();
  /// Adds the name AName.
  void Add(std::u16string_view AName);
  /// Puts the hashes in order, each once, for Holds.
  void Sort();
  /// True when a name of the hash AHash is one, once the hashes are in order.
  bool Holds(std::uint64_t AHash) const;
  /// What the value that follows an equals sign, from AAt on, begins with; the name it begins
  /// with in AName when that is all it tells.
  TValueStart ValueStart(std::size_t AAt, std::u16string_view& AName) const;
  /// True when the caret at AAt stands before an identifier of two characters or more (^Char),
  /// whose first is no character of the caret's.
  bool IsCaretOfName(std::size_t AAt) const;
  /// True when the character before AEnd (not a blank) may stand after the token before it
  /// without ending a token itself: a comment's closer, or a character the scanner passes
  /// over. Any other character ends a token (or is inside a comment, as { and / are).
  bool HidesToken(std::size_t AEnd) const;
  /// True when what stands before the name at AStart lets a declaration begin there.
  bool MayBeginDeclaration(std::size_t AStart) const;

  std::u16string_view FText;
  bool FRead = false;
  bool FAll = false;
  // The hashes of the names, in order once Read is done.
  std::vector<std::uint64_t> FHashes;
  TLengthSet FLengths;
};

/// Tells from the characters next to a literal whether the token pass might join it to a piece
/// before or after it. A piece is a literal, a character constant (#13, ^M), LineEnding or
/// sLineBreak, or a name declared with a value; between a literal and its neighbour there may
/// be blanks and a '+'. Everything else that may stand there (a comment, a character the scanner
/// passes over, a number that may be the digits of a character constant, a caret) counts as a
/// piece: the answer errs only towards yes.
class TNeighbours {
 public:
  explicit TNeighbours(std::u16string_view AText) : FText(AText), FDeclared(AText) {}
  /// Neighbours told with the names that have a value where the literal stands: AIsNamed
  /// tells whether an identifier is one (other than LineEnding and sLineBreak).
  TNeighbours(std::u16string_view AText, std::function<bool(std::u16string_view)> AIsNamed)
      : FText(AText), FDeclared(AText), FIsNamed(std::move(AIsNamed)) {}

  /// True when the literal whose opening quote is at AOpen may be joined to what precedes it.
  bool MayJoinBefore(std::size_t AOpen);
  /// True when the literal whose closing quote is at AClose may be joined to what follows it.
  bool MayJoinAfter(std::size_t AClose);
  /// True when the identifier AName may be a piece other than LineEnding or sLineBreak: a name
  /// the text may give a value.
  bool MayBeDeclared(std::u16string_view AName);

 private:
  /// True when the token that ends at AAt (blanks before it passed over) may end a piece, or be
  /// a '+' after one when AThroughPlus.
  bool MayEndPiece(std::size_t AAt, bool AThroughPlus);
  /// True when the token that begins at AAt (blanks passed over) may begin a piece, or be a
  /// '+' before one when AThroughPlus.
  bool MayBeginPiece(std::size_t AAt, bool AThroughPlus);
  /// True when the identifier from AStart to AEnd may be a piece.
  bool MayBePiece(std::size_t AStart, std::size_t AEnd);

  std::u16string_view FText;
  TDeclaredNames FDeclared;  // read only when asked, which it is not when the names are known
  std::function<bool(std::u16string_view)> FIsNamed;
};

}  // namespace constant_finder
