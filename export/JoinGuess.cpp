// JoinGuess: the reading of the characters around literals, for the constants' finder.

#include "JoinGuess.h"

#include <algorithm>

#include "Directive.h"
#include "Prefilter.h"
#include "Scanner.h"

namespace constant_finder {

namespace {

/// True for the blanks that may stand between two tokens here.
constexpr bool IsBlank(char16_t ACh) {
  return ACh == u' ' || ACh == u'\t' || ACh == u'\r' || ACh == u'\n';
}

/// True for a character that is a token of its own where a token may begin: a special
/// character, or the double quote, which delimits nothing in Pascal. The left parenthesis is
/// one unless an asterisk follows it.
constexpr bool IsLoneSpecial(char16_t ACh) {
  return ACh == u'"' || SpecialChars.find(ACh) != std::u16string_view::npos;
}

/// The names of the directives that compile or skip what follows them.
constexpr std::string_view kConditionalNames[] = {"if",   "ifdef",  "ifndef", "ifopt",
                                                  "else", "elseif", "endif",  "ifend"};

/// True when ABody, the text of a comment, is a conditional directive: a dollar sign, then one
/// of their names in any letter case.
bool IsConditional(std::u16string_view ABody) {
  if (ABody.empty() || ABody[0] != u'$') return false;
  std::size_t At = 1;
  const std::u16string_view Name = directive_detail::TakeWord(ABody, At);
  for (const std::string_view Conditional : kConditionalNames)
    if (EqualsInAnyCase(Name, Conditional)) return true;
  return false;
}

/// The offset of the closing brace of the brace comment whose text begins at AAt; ATo when the
/// text before ATo holds none.
std::size_t BraceCommentEnd(std::u16string_view AText, std::size_t AAt, std::size_t ATo,
                            bool ANesting) {
  std::size_t Depth = 0;
  for (; AAt < ATo; ++AAt) {
    if (AText[AAt] == u'}') {
      if (Depth == 0) return AAt;
      --Depth;
    } else if (AText[AAt] == u'{' && ANesting) {
      ++Depth;
    }
  }
  return ATo;
}

/// True when a parenthesis-asterisk opener stands at AAt, before ATo.
bool IsParenOpener(std::u16string_view AText, std::size_t AAt, std::size_t ATo) {
  return AAt + 1 < ATo && AText[AAt] == u'(' && AText[AAt + 1] == u'*';
}

/// The offset of the closing asterisk of the parenthesis-asterisk comment whose text begins at
/// AAt; ATo when the text before ATo holds none. An asterisk-parenthesis closes a level even
/// where its asterisk is the second character of an opener inside, as the scanner reads it.
std::size_t ParenCommentEnd(std::u16string_view AText, std::size_t AAt, std::size_t ATo,
                            bool ANesting) {
  std::size_t Depth = 0;
  while (AAt < ATo) {
    bool Opens = ANesting && IsParenOpener(AText, AAt, ATo);
    if (AText[AAt] != u'*' && !Opens) {
      ++AAt;
      continue;
    }
    AAt += Opens ? 2 : 1;
    // After an asterisk: a run of them, then a parenthesis that closes, or anything else.
    while (AAt < ATo) {
      const char16_t Ch = AText[AAt++];
      if (std::exchange(Opens, false) && Ch != u')') ++Depth;
      if (Ch == u')') {
        if (Depth == 0) return AAt - 2;
        --Depth;
        break;
      }
      if (Ch == u'*') continue;
      if (!ANesting || Ch != u'(' || AAt >= ATo || AText[AAt] != u'*') break;
      ++AAt;
      Opens = true;
    }
  }
  return ATo;
}

/// The offset of the first of AClose, two characters, at or after AAt; ATo when there is none
/// before it.
std::size_t PairAt(std::u16string_view AText, std::size_t AAt, std::size_t ATo,
                   std::u16string_view AClose) {
  for (; AAt + 1 < ATo; ++AAt)
    if (AText[AAt] == AClose[0] && AText[AAt + 1] == AClose[1]) return AAt;
  return ATo;
}

/// The start of the run of identifier characters that ends at AEnd.
std::size_t WordStart(std::u16string_view AText, std::size_t AEnd) {
  while (AEnd > 0 && IsIdentifierChar(AText[AEnd - 1]))
    --AEnd;
  return AEnd;
}

/// Where the identifier token that ends at AEnd begins, as the scanner reads it: digits that
/// begin the run of identifier characters are a number of their own (2const is 2 and const).
/// AEnd when the run is all digits.
std::size_t IdentifierStart(std::u16string_view AText, std::size_t AEnd) {
  std::size_t Start = WordStart(AText, AEnd);
  while (Start < AEnd && IsDecimalDigit(AText[Start]))
    ++Start;
  return Start;
}

/// Where the code before the offset AAt of a text ends, blanks passed over.
struct TCodeBefore {
  /// The offset just past its last character; 0 at the start of the text.
  std::size_t End = 0;
  /// False when a line break was passed over and the line reached holds a slash: it may end
  /// in a // comment, which hides what stands before the blanks.
  bool Certain = true;
};

TCodeBefore CodeBefore(std::u16string_view AText, std::size_t AAt) {
  bool CrossedLine = false;
  while (AAt > 0 && IsBlank(AText[AAt - 1])) {
    CrossedLine |= IsLineBreak(AText[AAt - 1]);
    --AAt;
  }
  TCodeBefore Before{AAt, true};
  if (!CrossedLine) return Before;
  for (; AAt > 0 && !IsLineBreak(AText[AAt - 1]); --AAt)
    if (AText[AAt - 1] == u'/') Before.Certain = false;
  return Before;
}

/// The 64-bit FNV-1a hash of an identifier with its ASCII letters in lower case: the same for
/// every spelling of the name.
std::uint64_t FoldedHash(std::u16string_view AName) {
  std::uint64_t Hash = 14695981039346656037ull;
  for (const char16_t Ch : AName)
    Hash = (Hash ^ LowerAscii(Ch)) * 1099511628211ull;
  return Hash;
}

}  // namespace

bool HoldsConditional(std::u16string_view AText, std::size_t AFrom, std::size_t ATo,
                      bool ANesting) {
  if (std::find(AText.begin() + AFrom, AText.begin() + ATo, u'$') == AText.begin() + ATo)
    return false;
  for (std::size_t At = AFrom; At < ATo;) {
    std::size_t BodyStart = At + 1;
    std::size_t BodyEnd = 0;
    if (AText[At] == u'{') {
      BodyEnd = BraceCommentEnd(AText, BodyStart, ATo, ANesting);
      At = BodyEnd + 1;
    } else if (IsParenOpener(AText, At, ATo)) {
      BodyStart = At + 2;
      BodyEnd = ParenCommentEnd(AText, BodyStart, ATo, ANesting);
      At = BodyEnd + 2;
    } else if (AText[At] == u'/' && At + 1 < ATo && AText[At + 1] == u'/') {
      while (At < ATo && !IsLineBreak(AText[At]))
        ++At;
      continue;
    } else if (AText[At] == u'/' && At + 1 < ATo && AText[At + 1] == u'*') {
      At = PairAt(AText, At + 2, ATo, u"*/") + 2;
      continue;
    } else {
      ++At;
      continue;
    }
    const std::u16string_view Body = AText.substr(BodyStart, BodyEnd - BodyStart);
    if (IsConditional(Body)) return true;
    ANesting = NestingAfterComment(Body, ANesting);
  }
  return false;
}

bool ResourceStringMayBeAName(std::u16string_view AText, const std::vector<std::size_t>& APlaces) {
  for (const std::size_t Place : APlaces) {
    std::size_t At = Place + kResourceString.size();
    while (At < AText.size() && IsBlank(AText[At]))
      ++At;
    if (At < AText.size() && !IsIdentifierChar(AText[At])) return true;
  }
  return false;
}

std::vector<std::size_t> KeywordPlaces(std::u16string_view AText, std::u16string_view AWord) {
  std::vector<std::size_t> Places;
  const char16_t* const Begin = AText.data();
  const char16_t* const End = Begin + AText.size();
  for (const char16_t* At = FindWordVector(Begin, End, AWord); At != End;
       At = FindWordVector(At + 1, End, AWord)) {
    const std::size_t Place = static_cast<std::size_t>(At - Begin);
    const std::size_t After = Place + AWord.size();
    if (After < AText.size() && IsIdentifierChar(AText[After])) continue;
    if (IdentifierStart(AText, After) == Place) Places.push_back(Place);
  }
  return Places;
}

// The private steps of the two readers are inline, as written inside their classes: each one
// folds into the few steps that call it.

bool TDeclaredNames::MayBeDeclared(std::u16string_view AName) {
  if (!FRead) Read();
  if (FAll) return true;
  if (!FLengths.MayHold(AName.size())) return false;
  return Holds(FoldedHash(AName));
}

inline void TDeclaredNames::Read() {
  FRead = true;
  // Names whose values begin with another name: each is one if that name is.
  std::vector<std::pair<std::u16string_view, std::u16string_view>> Aliases;
  static constexpr TUnitSet kEquals(u"=");
  const char16_t* const Begin = FText.data();
  const char16_t* const End = Begin + FText.size();
  for (const char16_t* At = FindFirstOfVector(Begin, End, kEquals, u'\0').At; At != End;
       At = FindFirstOfVector(At + 1, End, kEquals, u'\0').At) {
    const std::size_t Sign = static_cast<std::size_t>(At - Begin);
    // An assignment's sign, the most common, and a value that cannot begin with a piece
    // (a number, an operator) give no name, whatever stands before them.
    if (Sign > 0 && FText[Sign - 1] == u':') continue;
    std::u16string_view Value;
    const TValueStart What = ValueStart(Sign + 1, Value);
    if (What == TValueStart::vsNoPiece) continue;
    const TCodeBefore Before = CodeBefore(FText, Sign);
    if (Before.End == 0) continue;
    const char16_t Ch = FText[Before.End - 1];
    if (!Before.Certain || HidesToken(Before.End)) {
      FAll = true;  // a comment, or a character the scanner passes over, before the sign
      return;
    }
    // After any other token (:=, <=, a literal...) or inside a comment ({=, // =): none.
    if (!IsIdentifierChar(Ch)) continue;
    const std::size_t Start = WordStart(FText, Before.End);
    if (IsDecimalDigit(FText[Start]) || !MayBeginDeclaration(Start)) continue;
    const std::u16string_view Name = FText.substr(Start, Before.End - Start);
    if (What == TValueStart::vsName)
      Aliases.emplace_back(Name, Value);
    else
      Add(Name);
  }
  Sort();
  for (bool Grew = true; Grew;) {
    Grew = false;
    for (auto& [Name, Of] : Aliases)
      if (!Name.empty() && Holds(FoldedHash(Of))) {
        Add(Name);
        Name = {};
        Grew = true;
      }
    Sort();
  }
}

inline void TDeclaredNames::Add(std::u16string_view AName) {
  FLengths.Add(AName.size());
  FHashes.push_back(FoldedHash(AName));
}

inline void TDeclaredNames::Sort() {
  std::sort(FHashes.begin(), FHashes.end());
  FHashes.erase(std::unique(FHashes.begin(), FHashes.end()), FHashes.end());
}

inline bool TDeclaredNames::Holds(std::uint64_t AHash) const {
  return std::binary_search(FHashes.begin(), FHashes.end(), AHash);
}

inline TDeclaredNames::TValueStart TDeclaredNames::ValueStart(std::size_t AAt,
                                                              std::u16string_view& AName) const {
  while (AAt < FText.size() && IsBlank(FText[AAt]))
    ++AAt;
  if (AAt == FText.size()) return TValueStart::vsNoPiece;
  const char16_t Ch = FText[AAt];
  const char16_t Next = AAt + 1 < FText.size() ? FText[AAt + 1] : u'\0';
  if (IsIdentifierChar(Ch)) {
    if (IsDecimalDigit(Ch)) return TValueStart::vsNoPiece;  // a number
    std::size_t End = AAt;
    while (End < FText.size() && IsIdentifierChar(FText[End]))
      ++End;
    AName = FText.substr(AAt, End - AAt);
    return IsLineBreakName(AName) ? TValueStart::vsPiece : TValueStart::vsName;
  }
  if (Ch == u'(') return Next == u'*' ? TValueStart::vsPiece : TValueStart::vsNoPiece;
  if (Ch == u'#' || Ch == u'/') return TValueStart::vsPiece;
  if (Ch == u'^') return IsCaretOfName(AAt) ? TValueStart::vsNoPiece : TValueStart::vsPiece;
  return IsLoneSpecial(Ch) ? TValueStart::vsNoPiece : TValueStart::vsPiece;
}

inline bool TDeclaredNames::IsCaretOfName(std::size_t AAt) const {
  return AAt + 2 < FText.size() && IsIdentifierChar(FText[AAt + 1]) &&
         !IsDecimalDigit(FText[AAt + 1]) && IsIdentifierChar(FText[AAt + 2]);
}

inline bool TDeclaredNames::HidesToken(std::size_t AEnd) const {
  const char16_t Ch = FText[AEnd - 1];
  if (Ch == u'}') return true;
  if ((Ch == u')' || Ch == u'/') && AEnd >= 2 && FText[AEnd - 2] == u'*') return true;
  return !(IsIdentifierChar(Ch) || IsLoneSpecial(Ch) || Ch == u'\'' || Ch == u'{' || Ch == u'/');
}

inline bool TDeclaredNames::MayBeginDeclaration(std::size_t AStart) const {
  const TCodeBefore Before = CodeBefore(FText, AStart);
  if (Before.End == 0) return false;
  if (!Before.Certain) return true;
  const char16_t Ch = FText[Before.End - 1];
  if (Ch == u';') return true;
  if (IsIdentifierChar(Ch)) {
    const std::size_t Start = IdentifierStart(FText, Before.End);
    const std::u16string_view Word = FText.substr(Start, Before.End - Start);
    return EqualsInAnyCase(Word, u"const") || EqualsInAnyCase(Word, kResourceString);
  }
  // A comment or a character the scanner passes over may hide the token before the name.
  return HidesToken(Before.End);
}

bool TNeighbours::MayJoinBefore(std::size_t AOpen) {
  return MayEndPiece(AOpen, true);
}

bool TNeighbours::MayJoinAfter(std::size_t AClose) {
  return MayBeginPiece(AClose + 1, true);
}

bool TNeighbours::MayBeDeclared(std::u16string_view AName) {
  return FDeclared.MayBeDeclared(AName);
}

inline bool TNeighbours::MayEndPiece(std::size_t AAt, bool AThroughPlus) {
  const TCodeBefore Before = CodeBefore(FText, AAt);
  if (Before.End == 0) return false;
  if (!Before.Certain) return true;
  const std::size_t End = Before.End;
  const char16_t Ch = FText[End - 1];
  if (IsIdentifierChar(Ch)) {
    const std::size_t Start = WordStart(FText, End);
    // Digits, the letters of #$FF, or a caret's letter (^M) may end a character constant.
    if (IsDecimalDigit(FText[Start])) return true;
    if (Start > 0 &&
        std::u16string_view(u"#$%&^").find(FText[Start - 1]) != std::u16string_view::npos)
      return true;
    return MayBePiece(Start, End);
  }
  if (Ch == u'+') return !AThroughPlus || MayEndPiece(End - 1, false);
  if (Ch == u'#' || (Ch == u')' && End >= 2 && FText[End - 2] == u'*')) return true;
  // A caret, or the character after one (^[, ^@, a caret and a blank), may be a character.
  if (Ch == u'^' || (End >= 2 && FText[End - 2] == u'^')) return true;
  return !IsLoneSpecial(Ch);
}

inline bool TNeighbours::MayBeginPiece(std::size_t AAt, bool AThroughPlus) {
  while (AAt < FText.size() && IsBlank(FText[AAt]))
    ++AAt;
  if (AAt == FText.size()) return false;
  const char16_t Ch = FText[AAt];
  const char16_t Next = AAt + 1 < FText.size() ? FText[AAt + 1] : u'\0';
  if (IsIdentifierChar(Ch)) {
    if (IsDecimalDigit(Ch)) return false;  // a number, which is no piece
    std::size_t End = AAt;
    while (End < FText.size() && IsIdentifierChar(FText[End]))
      ++End;
    return MayBePiece(AAt, End);
  }
  if (Ch == u'+') return !AThroughPlus || MayBeginPiece(AAt + 1, false);
  if (Ch == u'#' || Ch == u'^') return true;
  if (Ch == u'(') return Next == u'*';
  if (Ch == u'/') return Next == u'/' || Next == u'*';
  return !IsLoneSpecial(Ch);
}

inline bool TNeighbours::MayBePiece(std::size_t AStart, std::size_t AEnd) {
  const std::u16string_view Name = FText.substr(AStart, AEnd - AStart);
  if (IsLineBreakName(Name)) return true;
  return FIsNamed ? FIsNamed(Name) : FDeclared.MayBeDeclared(Name);
}

}  // namespace constant_finder
