// Constants: the string constants of one Pascal file, read from the scanner's tokens.

#include "Constants.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Directive.h"
#include "Prefilter.h"
#include "Strg.h"

namespace {

/// A character past U+10FFFF is none.
constexpr char32_t kMaxCodePoint = 0x10FFFF;

/// The value of the digit ACh in base ABase, or -1 when it is none.
int DigitValue(char16_t ACh, int ABase) {
  int Value = -1;
  if (ACh >= u'0' && ACh <= u'9') Value = ACh - u'0';
  if (ACh >= u'a' && ACh <= u'f') Value = ACh - u'a' + 10;
  if (ACh >= u'A' && ACh <= u'F') Value = ACh - u'A' + 10;
  return Value < ABase ? Value : -1;
}

/// True for a token of the one special character ACh.
bool IsSpecial(const TToken& AToken, char16_t ACh) {
  return AToken.TokenType == ttSpecialChar && AToken.Text.size() == 1 && AToken.Text[0] == ACh;
}

/// The keywords that open or close a declaration section, as far as the finder tells them.
enum class TKeyword { kwNone, kwConst, kwResourceString, kwOther };

/// The keywords that end a section, each with what it opens.
struct TSectionKeyword {
  std::u16string_view Name;
  TKeyword Keyword;
};
constexpr TSectionKeyword kSectionKeywords[] = {
    {u"const", TKeyword::kwConst},
    {u"resourcestring", TKeyword::kwResourceString},
    {u"var", TKeyword::kwOther},
    {u"type", TKeyword::kwOther},
    {u"threadvar", TKeyword::kwOther},
    {u"label", TKeyword::kwOther},
    {u"begin", TKeyword::kwOther},
    {u"procedure", TKeyword::kwOther},
    {u"function", TKeyword::kwOther},
    {u"constructor", TKeyword::kwOther},
    {u"destructor", TKeyword::kwOther},
    {u"operator", TKeyword::kwOther},
    {u"class", TKeyword::kwOther},
    {u"implementation", TKeyword::kwOther},
    {u"initialization", TKeyword::kwOther},
    {u"finalization", TKeyword::kwOther},
    {u"exports", TKeyword::kwOther},
    {u"end", TKeyword::kwOther},
};

/// True when the identifier AText is ALower, a word of lower-case letters, in any letter case.
/// Setting bit 5 lowers a letter and changes no other character of an identifier into one.
bool EqualsInAnyCase(std::u16string_view AText, std::u16string_view ALower) {
  return AText.size() == ALower.size() && IsWordInAnyCase(AText.data(), ALower);
}

/// The section keyword the identifier AText is, if any: each of them ends the section before
/// it.
TKeyword SectionKeyword(std::u16string_view AText) {
  for (const TSectionKeyword& Entry : kSectionKeywords)
    if (EqualsInAnyCase(AText, Entry.Name)) return Entry.Keyword;
  return TKeyword::kwNone;
}

/// Sets ALower to AText with A..Z lowered, reusing its room.
void LowerInto(std::u16string_view AText, std::u16string& ALower) {
  ALower.assign(AText);
  for (char16_t& Ch : ALower)
    if (Ch >= u'A' && Ch <= u'Z') Ch = static_cast<char16_t>(Ch + 32);
}

/// Where a token stands in the text: the offsets of its first character and of the character
/// after its last, and whether comments nest right after it.
struct TExtent {
  std::size_t Start = 0;
  std::size_t End = 0;
  bool Nesting = false;
};

/// What the token passed over last tells of the next one.
struct TPrevious {
  /// The special character it was, or NUL when it was none.
  char16_t Special = u'\0';
  /// It ends an operand (an identifier, a closing parenthesis or bracket, or a pointer's caret),
  /// so that a caret after it is a pointer's rather than the start of a character.
  bool EndsOperand = false;
};

/// The scanner's tokens, with as many of the next ones in view as the finder asks for. The
/// next token is the scanner's own as long as nothing further is asked for; the tokens after
/// it are copies kept in a ring whose tokens are assigned over, so that pulling allocates
/// nothing once their texts' room has grown.
class TTokenStream {
 public:
  explicit TTokenStream(TScanner& AScanner)
      : FScanner(AScanner), FRing(8), FOffsets(8), FEnds(8), FExtents(8) {}

  /// The token AIndex places ahead (0: the next one); ttNone past the end of the text. The
  /// reference holds until the next call of Peek or Next.
  const TToken& Peek(std::size_t AIndex = 0) {
    if (FCount == 0) {
      FScanner.NextToken();
      FFrontIsScanners = true;
      FCount = 1;
    }
    if (AIndex == 0 && FFrontIsScanners) return FScanner.Token();
    if (FFrontIsScanners) {
      Keep(FHead);  // the scanner is about to read on
      FFrontIsScanners = false;
    }
    while (FCount <= AIndex) {
      if (FCount == FRing.size()) Grow();
      FScanner.NextToken();
      Keep(Slot(FCount));
      ++FCount;
    }
    return FRing[Slot(AIndex)];
  }
  /// The offset in the text of the token AIndex places ahead, which Peek has given: right for a
  /// token that begins on the line where the scanner stood when it read the token (a token of
  /// one character, say).
  std::size_t Offset(std::size_t AIndex) const {
    if (AIndex == 0 && FFrontIsScanners) return FScanner.OffsetInLine(FScanner.Token().Col);
    return FOffsets[Slot(AIndex)];
  }
  /// Where the literal AIndex places ahead, which Peek has given, ends (TScanner::LiteralEnd).
  TTextPosition End(std::size_t AIndex) const {
    if (AIndex == 0 && FFrontIsScanners) return FScanner.LiteralEnd();
    return FEnds[Slot(AIndex)];
  }
  /// Where the token AIndex places ahead, which Peek has given and which is not ttNone, stands.
  TExtent Extent(std::size_t AIndex) const {
    if (AIndex == 0 && FFrontIsScanners) return ScannersExtent();
    return FExtents[Slot(AIndex)];
  }
  /// Passes over the next token.
  void Next() {
    const TToken& Front = Peek();
    const char16_t Special = Front.TokenType == ttSpecialChar ? Front.Text[0] : u'\0';
    FPrevious.EndsOperand = Front.TokenType == ttIdentifier || Special == u')' || Special == u']' ||
                            (Special == u'^' && FPrevious.EndsOperand);
    FPrevious.Special = Special;
    if (!FFrontIsScanners) FHead = Slot(1);
    FFrontIsScanners = false;
    --FCount;
  }
  /// What the token passed over last tells of the next one.
  TPrevious Previous() const { return FPrevious; }
  /// The special character passed over last, or NUL when the last token was none.
  char16_t PreviousSpecial() const { return FPrevious.Special; }
  /// The tokens passed over last were a character written with '#' or '^', whatever the last
  /// of them was on its own.
  void PassedCharacter() { FPrevious = {}; }
  /// True when no token is in view: the scanner stands right after the token passed over last.
  bool Empty() const { return FCount == 0; }
  /// Forgets the tokens in view, for a scanner that has been moved to the place after a token
  /// of which APrevious tells.
  void Restart(TPrevious APrevious) {
    FCount = 0;
    FFrontIsScanners = false;
    FPrevious = APrevious;
  }
  /// Forgets the tokens in view and takes the scanner's token, which a pull of its own
  /// returned, as the next one.
  void TakeScannersToken() {
    FCount = 1;
    FFrontIsScanners = true;
  }

 private:
  /// The ring's size is a power of two.
  std::size_t Slot(std::size_t AIndex) const { return (FHead + AIndex) & (FRing.size() - 1); }
  /// Copies the scanner's token, and where it stands, into ASlot.
  void Keep(std::size_t ASlot) {
    const TToken& Token = FScanner.Token();
    FRing[ASlot] = Token;
    FOffsets[ASlot] = FScanner.OffsetInLine(Token.Col);
    if (Token.TokenType == ttString) FEnds[ASlot] = FScanner.LiteralEnd();
    if (Token.TokenType != ttNone) FExtents[ASlot] = ScannersExtent();
  }
  /// Where the token the scanner returned last stands: it ends where the scanner's reading
  /// stands, less the character that ended it, and a literal begins at its opening quote.
  TExtent ScannersExtent() const {
    const TResumePoint After = FScanner.ResumePoint();
    const std::size_t End = static_cast<std::size_t>(After.Index) - (After.Pushed ? 1 : 0);
    const TToken& Token = FScanner.Token();
    const std::size_t Start =
        Token.TokenType == ttString ? FScanner.LiteralSpan().Open : End - Token.Text.size();
    return {Start, End, After.NestedComments};
  }
  /// Doubles the ring, the tokens in view first.
  void Grow() {
    std::vector<TToken> Ring(FRing.size() * 2);
    std::vector<std::size_t> Offsets(FRing.size() * 2);
    std::vector<TTextPosition> Ends(FRing.size() * 2);
    std::vector<TExtent> Extents(FRing.size() * 2);
    for (std::size_t I = 0; I < FCount; ++I) {
      std::swap(Ring[I], FRing[Slot(I)]);
      Offsets[I] = FOffsets[Slot(I)];
      Ends[I] = FEnds[Slot(I)];
      Extents[I] = FExtents[Slot(I)];
    }
    FRing.swap(Ring);
    FOffsets.swap(Offsets);
    FEnds.swap(Ends);
    FExtents.swap(Extents);
    FHead = 0;
  }

  TScanner& FScanner;
  std::vector<TToken> FRing;
  std::vector<std::size_t> FOffsets;
  std::vector<TTextPosition> FEnds;  // for literals
  std::vector<TExtent> FExtents;
  /// Where the next token is in the ring, unless it is the scanner's.
  std::size_t FHead = 0;
  /// How many tokens are in view.
  std::size_t FCount = 0;
  /// The next token is the scanner's own, not yet copied into the ring.
  bool FFrontIsScanners = false;
  TPrevious FPrevious;
};

/// A character constant as the source writes it, with '#' and a number or with a caret.
struct TCharConstant {
  /// The scanner's tokens it is made of, the '#' or the caret included.
  std::size_t Tokens = 0;
  /// Its character.
  char32_t Code = 0;
};

/// The length of the names LineEnding and sLineBreak.
constexpr std::size_t kLineBreakNameLength = 10;

/// True when the identifier AName is LineEnding or sLineBreak, in any letter case.
bool IsLineBreakName(std::u16string_view AName) {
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

/// True for the blanks that may stand between two tokens here.
constexpr bool IsBlank(char16_t ACh) {
  return ACh == u' ' || ACh == u'\t' || ACh == u'\r' || ACh == u'\n';
}

/// True for a character of an identifier.
constexpr bool IsIdentifierChar(char16_t ACh) {
  return (ACh >= u'a' && ACh <= u'z') || (ACh >= u'A' && ACh <= u'Z') ||
         (ACh >= u'0' && ACh <= u'9') || ACh == u'_';
}

constexpr bool IsDecimalDigit(char16_t ACh) {
  return ACh >= u'0' && ACh <= u'9';
}

/// True for a character that is a token of its own where a token may begin: a special
/// character, or the double quote, which delimits nothing in Pascal. The left parenthesis is
/// one unless an asterisk follows it.
constexpr bool IsLoneSpecial(char16_t ACh) {
  return ACh == u'"' || SpecialChars.find(ACh) != std::u16string_view::npos;
}

constexpr std::u16string_view kResourceString = u"resourcestring";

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
    if (directive_detail::IsWord(Name, Conditional)) return true;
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

/// True when the text from AFrom to ATo, which lies between two tokens of a text in Pascal
/// style, holds a conditional directive; ANesting tells whether comments nest at AFrom. Between
/// two tokens there are only blanks, characters the scanner passes over and comments: the
/// comments are read as the scanner reads them, a mode directive among them switching the
/// nesting of those after it, so that a directive's look-alike inside a comment counts for
/// nothing.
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

/// True when some place of APlaces, where AText holds the word resourcestring, may be followed
/// by something other than a name: an equals sign, a comment or a character the scanner passes
/// over. After a semicolon in a const section, 'resourcestring =' declares a constant of that
/// name rather than opening a section, so there the section the fast reading does not follow
/// counts.
bool ResourceStringMayBeAName(std::u16string_view AText, const std::vector<std::size_t>& APlaces) {
  for (const std::size_t Place : APlaces) {
    std::size_t At = Place + kResourceString.size();
    while (At < AText.size() && IsBlank(AText[At]))
      ++At;
    if (At < AText.size() && !IsIdentifierChar(AText[At])) return true;
  }
  return false;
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

/// The places where AText may hold the keyword AWord (lower case), in any letter case, in
/// order: where the word is a whole identifier token.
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
    Hash = (Hash ^ (Ch >= u'A' && Ch <= u'Z' ? Ch + 32u : Ch)) * 1099511628211ull;
  return Hash;
}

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
  bool MayBeDeclared(std::u16string_view AName) {
    if (!FRead) Read();
    if (FAll) return true;
    if (!FLengths.MayHold(AName.size())) return false;
    return Holds(FoldedHash(AName));
  }

 private:
  /// What a declaration's value begins with.
  enum class TValueStart { vsPiece, vsName, vsNoPiece };

  void Read() {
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
  void Add(std::u16string_view AName) {
    FLengths.Add(AName.size());
    FHashes.push_back(FoldedHash(AName));
  }
  /// Puts the hashes in order, each once, for Holds.
  void Sort() {
    std::sort(FHashes.begin(), FHashes.end());
    FHashes.erase(std::unique(FHashes.begin(), FHashes.end()), FHashes.end());
  }
  bool Holds(std::uint64_t AHash) const {
    return std::binary_search(FHashes.begin(), FHashes.end(), AHash);
  }
  /// What the value that follows an equals sign, from AAt on, begins with; the name it begins
  /// with in AName when that is all it tells.
  TValueStart ValueStart(std::size_t AAt, std::u16string_view& AName) const {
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
  /// True when the caret at AAt stands before an identifier of two characters or more (^Char),
  /// whose first is no character of the caret's.
  bool IsCaretOfName(std::size_t AAt) const {
    return AAt + 2 < FText.size() && IsIdentifierChar(FText[AAt + 1]) &&
           !IsDecimalDigit(FText[AAt + 1]) && IsIdentifierChar(FText[AAt + 2]);
  }
  /// True when the character before AEnd (not a blank) may stand after the token before it
  /// without ending a token itself: a comment's closer, or a character the scanner passes
  /// over. Any other character ends a token (or is inside a comment, as { and / are).
  bool HidesToken(std::size_t AEnd) const {
    const char16_t Ch = FText[AEnd - 1];
    if (Ch == u'}') return true;
    if ((Ch == u')' || Ch == u'/') && AEnd >= 2 && FText[AEnd - 2] == u'*') return true;
    return !(IsIdentifierChar(Ch) || IsLoneSpecial(Ch) || Ch == u'\'' || Ch == u'{' || Ch == u'/');
  }
  /// True when what stands before the name at AStart lets a declaration begin there.
  bool MayBeginDeclaration(std::size_t AStart) const {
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
  bool MayJoinBefore(std::size_t AOpen) { return MayEndPiece(AOpen, true); }
  /// True when the literal whose closing quote is at AClose may be joined to what follows it.
  bool MayJoinAfter(std::size_t AClose) { return MayBeginPiece(AClose + 1, true); }
  /// True when the identifier AName may be a piece other than LineEnding or sLineBreak: a name
  /// the text may give a value.
  bool MayBeDeclared(std::u16string_view AName) { return FDeclared.MayBeDeclared(AName); }

 private:
  /// True when the token that ends at AAt (blanks before it passed over) may end a piece, or be
  /// a '+' after one when AThroughPlus.
  bool MayEndPiece(std::size_t AAt, bool AThroughPlus) {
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
  /// True when the token that begins at AAt (blanks passed over) may begin a piece, or be a
  /// '+' before one when AThroughPlus.
  bool MayBeginPiece(std::size_t AAt, bool AThroughPlus) {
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
  /// True when the identifier from AStart to AEnd may be a piece.
  bool MayBePiece(std::size_t AStart, std::size_t AEnd) {
    const std::u16string_view Name = FText.substr(AStart, AEnd - AStart);
    if (IsLineBreakName(Name)) return true;
    return FIsNamed ? FIsNamed(Name) : FDeclared.MayBeDeclared(Name);
  }

  std::u16string_view FText;
  TDeclaredNames FDeclared;  // read only when asked, which it is not when the names are known
  std::function<bool(std::u16string_view)> FIsNamed;
};

/// The declaration sections that matter here.
enum class TSection { scNone, scConst, scResourceString };

/// One pass over a text's tokens.
class TConstantReader {
 public:
  TConstantReader(TScanner& AScanner, const std::u16string& AText, std::u16string_view ADefaultUnit,
                  TLiteralList* ALiterals = nullptr)
      : FScanner(AScanner),
        FTokens(AScanner),
        FText(AText),
        FPascal(AScanner.PascalStyle()),
        FLiterals(ALiterals),
        FUnit(AsciiLowerCase(ADefaultUnit)) {
    if (FLiterals) FLiterals->Clear();
  }

  /// Reads the whole text, every token, and returns its constants.
  TConstants Read() {
    ReadHeading();
    while (FTokens.Peek().TokenType != ttNone)
      ReadNext();
    return std::move(FConstants);
  }

  /// Reads the text's tokens only around the literals that may join something, and from each
  /// of ASections, the places (in order) where the keyword of a section that counts may stand,
  /// to the end of that section (see Constants.h); for a text in Pascal style. The sections
  /// that count are resourcestring, and with AExact const too. Outside them the constants are
  /// the runs of pieces in the tokens, and each literal that nothing joins is one, but for the
  /// values the whole pass gives names: with AExact every declaration is read, so they are
  /// known; without, none is, and a name that may have one, met where it might be a piece,
  /// ends the reading with no result. Otherwise returns the constants as AList asks.
  std::optional<TConstants> ReadAroundJoins(TConstantList AList,
                                            const std::vector<std::size_t>& ASections,
                                            bool AExact) {
    FExact = AExact;
    TNeighbours Neighbours = AExact ? TNeighbours(FText,
                                                  [this](std::u16string_view AName) {
                                                    return DeclaredValue(AName) != nullptr;
                                                  })
                                    : TNeighbours(FText);
    FNeighbours = &Neighbours;
    // The heading names the unit of the keys; the pass stands between two constants after it.
    ReadHeading();
    if (!ReadToBetween(0)) return Finish();
    // The last place where the whole pass would stand between two constants, outside a
    // section that counts, with no token in view; what the token before it tells; and the
    // first place of a section's keyword that the tokens have not been read past.
    TResumePoint Between = FScanner.ResumePoint();
    TPrevious Previous = FTokens.Previous();
    auto Section = ASections.begin();
    for (;;) {
      // Places of the word before the character that ended the last token read lie behind.
      const std::size_t Read = static_cast<std::size_t>(Between.Index) - (Between.Pushed ? 1 : 0);
      while (Section != ASections.end() && *Section < Read)
        ++Section;
      const TToken& Literal = FScanner.NextLiteral();
      if (Literal.TokenType != ttString) break;
      const TLiteralSpan Span = FScanner.LiteralSpan();
      const std::size_t Index = FLiteralCount;
      const bool SectionBefore = Section != ASections.end() && *Section < Span.Open;
      if (SectionBefore || Neighbours.MayJoinBefore(Span.Open)) {
        // Its constant may begin before it, or a section may: read the tokens from the last
        // place between two.
        FScanner.Resume(Between);
        FTokens.Restart(Previous);
      } else if (Neighbours.MayJoinAfter(Span.Close)) {
        FTokens.TakeScannersToken();
      } else {
        ++FLiteralCount;
        if (FLiterals) FLiterals->Add(Literal, FScanner.LiteralEnd());
        if (AList == TConstantList::clAll)
          FConstants.Add({Index, 1, Literal.Text, {}, Literal.Line, Literal.Col});
        Between = FScanner.ResumePoint();
        Previous = {};
        continue;
      }
      if (!ReadToBetween(Index + 1)) break;
      Between = FScanner.ResumePoint();
      Previous = FTokens.Previous();
    }
    return Finish();
  }

 private:
  /// The constants read around the joins; none where a name's value was needed.
  std::optional<TConstants> Finish() {
    FNeighbours = nullptr;
    if (FUnknownName) return std::nullopt;
    return std::move(FConstants);
  }

  /// Reads tokens as the whole pass reads them, up to the first place where at least
  /// ALiterals literals have been read, no constant goes on, no token is in view and no
  /// resourcestring section is open; false when the text ended first or a name turned up whose
  /// value is unknown.
  bool ReadToBetween(std::size_t ALiterals) {
    while (FLiteralCount < ALiterals || !FTokens.Empty() ||
           FSection == TSection::scResourceString || (FExact && FSection == TSection::scConst)) {
      if (FUnknownName || FTokens.Peek().TokenType == ttNone) return false;
      ReadNext();
    }
    return !FUnknownName;
  }

  /// One step of the whole pass: a declaration, a run or another token.
  void ReadNext() {
    if (FSection != TSection::scNone && FDeclarationStart && IsDeclaration())
      ReadDeclaration();
    else if (IsPieceStart(0))
      ReadStatementRun();
    else
      ReadOther();
  }

  /// The unit, program or library heading, when the text opens with one: its name, dotted
  /// parts joined by dots.
  void ReadHeading() {
    const std::u16string Keyword = FTokens.Peek().LowerCaseText();
    if (FTokens.Peek().TokenType != ttIdentifier ||
        (Keyword != u"unit" && Keyword != u"program" && Keyword != u"library"))
      return;
    FTokens.Next();
    std::u16string Name;
    while (FTokens.Peek().TokenType == ttIdentifier) {
      Name += FTokens.Peek().LowerCaseText();
      FTokens.Next();
      if (!IsSpecial(FTokens.Peek(), u'.') || FTokens.Peek(1).TokenType != ttIdentifier) break;
      Name += u'.';
      FTokens.Next();
    }
    if (!Name.empty()) FUnit = std::move(Name);
  }

  /// True when the next tokens are 'Name =': a declaration whose value may be a constant.
  bool IsDeclaration() {
    return FTokens.Peek().TokenType == ttIdentifier && IsSpecial(FTokens.Peek(1), u'=');
  }

  /// 'Name = ...' in a const or resourcestring section: the value's constant, if it begins
  /// right after the equals sign, is the declaration's when it runs up to the semicolon.
  void ReadDeclaration() {
    const std::u16string Name = FTokens.Peek().LowerCaseText();
    FTokens.Next();
    FTokens.Next();
    FDeclarationStart = false;
    if (!IsPieceStart(0)) return;
    const std::size_t First = FConstants.size();
    const std::u16string_view Value = ReadRun();
    if (!IsSpecial(FTokens.Peek(), u';')) return;
    if (FSection == TSection::scConst) {
      FNameLengths.Add(Name.size());
      // A value with a literal is its constant's, kept already; one without is kept here.
      FNamed.insert_or_assign(FConstants.Keep(Name), FConstants.size() > First
                                                         ? FConstants.back().Value
                                                         : FConstants.Keep(Value));
    } else if (FConstants.size() > First) {
      FConstants.KeyLast(FUnit, Name);
    }
  }

  /// A run outside a declaration's value.
  void ReadStatementRun() {
    FDeclarationStart = false;
    ReadRun();
  }

  /// A token that is no piece: it may open or close a section or begin a declaration.
  void ReadOther() {
    const TToken& Token = FTokens.Peek();
    FDeclarationStart = IsSpecial(Token, u';');
    if (Token.TokenType == ttIdentifier && !FollowsQualifier()) {
      const TKeyword Keyword = SectionKeyword(Token.Text);
      if (Keyword != TKeyword::kwNone) {
        FSection = Keyword == TKeyword::kwConst            ? TSection::scConst
                   : Keyword == TKeyword::kwResourceString ? TSection::scResourceString
                                                           : TSection::scNone;
        FDeclarationStart = FSection != TSection::scNone;
      }
    }
    FTokens.Next();
  }

  /// True when the token passed over last makes the next identifier a name rather than a
  /// keyword or a constant of the file: a member after a period, or an escaped identifier.
  bool FollowsQualifier() const {
    return FTokens.PreviousSpecial() == u'.' || FTokens.PreviousSpecial() == u'&';
  }

  /// Reads a run of pieces from the next token, which begins one; returns its text, and adds
  /// it to the constants when a literal is among the pieces. A conditional directive between
  /// two pieces, or on either side of the '+' between them, ends the run: the '+' is then left
  /// to be read as a token that is no piece.
  std::u16string_view ReadRun() {
    TConstant Constant;
    Constant.FirstLiteral = FLiteralCount;
    Constant.Line = FTokens.Peek().Line;
    Constant.Col = FTokens.Peek().Col;
    TExtent Last;
    FValue.clear();
    do {
      Last = ReadPiece(FValue);
      if (IsSpecial(FTokens.Peek(), u'+') && IsPieceStart(1) && !CutBefore(Last, 0) &&
          !CutBefore(FTokens.Extent(0), 1)) {
        Last = FTokens.Extent(0);
        FTokens.Next();
      }
    } while (IsPieceStart(0) && !CutBefore(Last, 0));
    Constant.LiteralCount = FLiteralCount - Constant.FirstLiteral;
    if (Constant.LiteralCount == 0) return FValue;
    Constant.Value = FValue;
    FConstants.Add(Constant);
    return FConstants.back().Value;
  }

  /// Reads the piece the next token begins and appends its value to AValue; returns where the
  /// last of its tokens stands.
  TExtent ReadPiece(std::u16string& AValue) {
    const TToken& Token = FTokens.Peek();
    if (Token.TokenType == ttString) {
      AValue += Token.Text;
      ++FLiteralCount;
      if (FLiterals) FLiterals->Add(Token, FTokens.End(0));
    } else if (Token.TokenType == ttIdentifier) {
      AValue += *NamedValue(Token);
    } else {
      const TCharConstant Char = IsSpecial(Token, u'#') ? *CharConstantAt(0) : *CaretCharAt(0);
      AppendCodePoint(Char.Code, AValue);
      const TExtent Last = FTokens.Extent(Char.Tokens - 1);
      for (std::size_t I = 0; I < Char.Tokens; ++I)
        FTokens.Next();
      FTokens.PassedCharacter();
      return Last;
    }
    const TExtent Last = FTokens.Extent(0);
    FTokens.Next();
    return Last;
  }

  /// True when a conditional directive stands between AAfter, a token passed over or in view,
  /// and the token AIndex places ahead, which follows it.
  bool CutBefore(const TExtent& AAfter, std::size_t AIndex) {
    return FPascal &&
           HoldsConditional(FText, AAfter.End, FTokens.Extent(AIndex).Start, AAfter.Nesting);
  }

  /// True when the token AIndex places ahead begins a piece.
  bool IsPieceStart(std::size_t AIndex) {
    const TToken& Token = FTokens.Peek(AIndex);
    switch (Token.TokenType) {
      case ttString:
        return true;
      case ttIdentifier:
        return !(AIndex == 0 && FollowsQualifier()) && NamedValue(Token) != nullptr;
      case ttSpecialChar:
        if (IsSpecial(Token, u'#')) return CharConstantAt(AIndex).has_value();
        return IsSpecial(Token, u'^') && CaretCharAt(AIndex).has_value();
      default:
        return false;
    }
  }

  /// The value a declaration read so far gave the identifier AName, or null.
  const std::u16string_view* DeclaredValue(std::u16string_view AName) {
    if (!FNameLengths.MayHold(AName.size())) return nullptr;
    LowerInto(AName, FLowered);
    const auto Found = FNamed.find(std::u16string_view(FLowered));
    return Found != FNamed.end() ? &Found->second : nullptr;
  }

  /// The text the identifier AToken stands for as a piece, or null when it stands for none.
  const std::u16string_view* NamedValue(const TToken& AToken) {
    static constexpr std::u16string_view LineBreak = kLineBreak;
    if (FNeighbours && !FExact) {
      // Reading around the joins, no declaration is read: a name that may have been given a
      // value ends the fast reading.
      if (FNeighbours->MayBeDeclared(AToken.Text)) {
        FUnknownName = true;
        return nullptr;
      }
      return IsLineBreakName(AToken.Text) ? &LineBreak : nullptr;
    }
    if (const std::u16string_view* Value = DeclaredValue(AToken.Text)) return Value;
    return IsLineBreakName(AToken.Text) ? &LineBreak : nullptr;
  }

  /// The character constant that the '#' AIndex tokens ahead begins, read from the text at the
  /// token's place (the scanner splits #$0D into '#', '$', '0' and 'D'); none when no digit
  /// follows, the character is past U+10FFFF, or the digits end inside one of the scanner's
  /// tokens (#$0DX, #%12), where the text and the tokens would not agree.
  std::optional<TCharConstant> CharConstantAt(std::size_t AIndex) {
    const std::int64_t Line = FTokens.Peek(AIndex).Line;
    const std::int64_t Col = FTokens.Peek(AIndex).Col;
    const std::size_t Start = FTokens.Offset(AIndex);
    char32_t Code = 0;
    std::size_t At = 0;
    if (!ReadCharCode(FText, Start, Code, At)) return std::nullopt;
    // The tokens that lie in the constant's characters, all on the line of the '#'.
    const std::int64_t End = Col + static_cast<std::int64_t>(At - Start);
    TCharConstant Char{1, Code};
    for (;; ++Char.Tokens) {
      const TToken& Token = FTokens.Peek(AIndex + Char.Tokens);
      if (Token.TokenType == ttNone || Token.Line != Line || Token.Col >= End) break;
      if (Token.Col + static_cast<std::int64_t>(Token.Text.size()) > End) return std::nullopt;
    }
    return Char;
  }

  /// The character that the caret AIndex tokens ahead stands for: the code of the character
  /// right after it, a letter taken in upper case, with bit 6 flipped (^M is a carriage return,
  /// ^[ an escape). None for a pointer's caret (one right after an identifier, a closing
  /// parenthesis or bracket, or such a caret: only the token passed over last tells, so the
  /// caret after a '+' is never one), past the end of the text, beyond ASCII, or where the
  /// character and the scanner's tokens would not agree: the first of a longer token (^Char,
  /// ^12), a literal's quote, or a comment's opener. A blank, or another character the scanner
  /// passes over, is a character of its own.
  std::optional<TCharConstant> CaretCharAt(std::size_t AIndex) {
    if (!FPascal || (AIndex == 0 && FTokens.Previous().EndsOperand)) return std::nullopt;
    const std::int64_t Line = FTokens.Peek(AIndex).Line;
    const std::int64_t Col = FTokens.Peek(AIndex).Col;
    const std::size_t At = FTokens.Offset(AIndex) + 1;
    if (At >= FText.size() || FText[At] >= 0x80) return std::nullopt;
    const char16_t Ch = FText[At];
    const char16_t Upper = Ch >= u'a' && Ch <= u'z' ? static_cast<char16_t>(Ch - 32) : Ch;
    TCharConstant Char{1, static_cast<char32_t>(Upper ^ 0x40)};
    const TToken& Next = FTokens.Peek(AIndex + 1);
    if (Next.TokenType != ttNone && Next.Line == Line && Next.Col == Col + 1) {
      if (Next.TokenType == ttString || Next.Text.size() != 1) return std::nullopt;
      Char.Tokens = 2;
    } else if (Ch == u'{' || Ch == u'(' || Ch == u'/' || Ch == u'\'') {
      return std::nullopt;
    }
    return Char;
  }

  TScanner& FScanner;
  TTokenStream FTokens;
  const std::u16string& FText;
  /// The text is in Pascal style, where carets make characters and directives end runs.
  bool FPascal;
  /// While reading around the joins: what the literals' neighbours may be.
  TNeighbours* FNeighbours = nullptr;
  /// Reading around the joins, every const section is read in tokens, so the names' values
  /// are those of the whole pass.
  bool FExact = false;
  /// Reading around the joins met a name that may have a value.
  bool FUnknownName = false;
  /// Where the literals go, if anywhere.
  TLiteralList* FLiterals;
  /// The unit's name in lower case, for the keys.
  std::u16string FUnit;
  /// Room for an identifier in lower case, reused.
  std::u16string FLowered;
  /// The lengths of the names a piece may have, so that most identifiers are told apart
  /// without a look-up; LineEnding and sLineBreak to begin with.
  TLengthSet FNameLengths{kLineBreakNameLength};
  /// The string constants declared so far, by their names in lower case.
  std::unordered_map<std::u16string_view, std::u16string_view> FNamed;
  /// Room for the value of the run being read, reused.
  std::u16string FValue;
  TSection FSection = TSection::scNone;
  /// The next token may begin a declaration: it follows a section keyword or a semicolon.
  bool FDeclarationStart = false;
  /// Literals passed over so far.
  std::size_t FLiteralCount = 0;
  TConstants FConstants;
};

}  // namespace

void AppendCodePoint(char32_t ACode, std::u16string& AText) {
  if (ACode <= 0xFFFF) {
    AText.push_back(static_cast<char16_t>(ACode));
    return;
  }
  const char32_t Rest = ACode - 0x10000;
  AText.push_back(static_cast<char16_t>(0xD800 + (Rest >> 10)));
  AText.push_back(static_cast<char16_t>(0xDC00 + (Rest & 0x3FF)));
}

bool ReadCharCode(std::u16string_view AText, std::size_t AHash, char32_t& ACode,
                  std::size_t& AEnd) {
  std::size_t At = AHash + 1;
  int Base = 10;
  if (At < AText.size() && (AText[At] == u'$' || AText[At] == u'%' || AText[At] == u'&')) {
    Base = AText[At] == u'$' ? 16 : AText[At] == u'%' ? 2 : 8;
    ++At;
  }
  const std::size_t Digits = At;
  ACode = 0;
  for (int Digit = 0; At < AText.size() && (Digit = DigitValue(AText[At], Base)) >= 0; ++At) {
    ACode = ACode * static_cast<char32_t>(Base) + static_cast<char32_t>(Digit);
    if (ACode > kMaxCodePoint) return false;
  }
  AEnd = At;
  return At != Digits;
}

TConstants TConstantFinder::Find(const std::u16string& AText, std::u16string_view ADefaultUnit) {
  FScanner.SetText(AText);
  return FindConstantsIn(FScanner, ADefaultUnit);
}

TConstants FindConstantsIn(TScanner& AScanner, std::u16string_view ADefaultUnit,
                           TConstantList AList, TLiteralList* ALiterals) {
  // Swapping the text out and back in restarts the scanner at its start without a copy.
  const auto Restart = [&AScanner] {
    std::u16string Held;
    AScanner.SwapText(Held);
    AScanner.SwapText(Held);
  };
  // Once the text is read to its end: the literal left open there, then back to the start.
  const auto Done = [&AScanner, ALiterals, &Restart] {
    if (ALiterals) {
      ALiterals->Open = AScanner.TakeOpenLiteral();
      if (ALiterals->Open.TokenType == ttString) ALiterals->OpenEnd = AScanner.LiteralEnd();
    }
    Restart();
  };
  Restart();
  std::optional<TConstants> Constants;
  if (!AScanner.PascalStyle()) {
    Constants = TConstantReader(AScanner, AScanner.Text(), ADefaultUnit, ALiterals).Read();
    Done();
    return std::move(*Constants);
  }
  // Names' values are looked up only where a name that may have one is met: then the text is
  // read again with every const section in tokens, which gives the values, as it is at once
  // where resourcestring may be a name (the sections count there).
  const std::vector<std::size_t> ResourceStrings = KeywordPlaces(AScanner.Text(), kResourceString);
  if (!ResourceStringMayBeAName(AScanner.Text(), ResourceStrings)) {
    Constants = TConstantReader(AScanner, AScanner.Text(), ADefaultUnit, ALiterals)
                    .ReadAroundJoins(AList, ResourceStrings, false);
    if (!Constants) Restart();
  }
  if (!Constants) {
    std::vector<std::size_t> Sections;
    const std::vector<std::size_t> Consts = KeywordPlaces(AScanner.Text(), u"const");
    std::merge(ResourceStrings.begin(), ResourceStrings.end(), Consts.begin(), Consts.end(),
               std::back_inserter(Sections));
    Constants = TConstantReader(AScanner, AScanner.Text(), ADefaultUnit, ALiterals)
                    .ReadAroundJoins(AList, Sections, true);
  }
  Done();
  return std::move(*Constants);
}

TConstants FindConstantsByTokens(const std::u16string& AText, std::u16string_view ADefaultUnit) {
  TScanner Scanner;
  Scanner.SetText(AText);
  return TConstantReader(Scanner, Scanner.Text(), ADefaultUnit).Read();
}

TConstants FindConstants(const std::u16string& AText, std::u16string_view ADefaultUnit) {
  return TConstantFinder().Find(AText, ADefaultUnit);
}
