// Constants: the string constants of one Pascal file, read from the scanner's tokens.

#include "Constants.h"

#include <iterator>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Prefilter.h"
#include "Strg.h"

namespace {

/// A character past U+10FFFF is none.
constexpr char32_t kMaxCodePoint = 0x10FFFF;

/// True for a token of the one special character ACh.
bool IsSpecial(const TToken& AToken, char16_t ACh) {
  return AToken.TokenType == ttSpecialChar && AToken.Text.size() == 1 && AToken.Text[0] == ACh;
}

/// Appends ACode to AText, past U+FFFF as its surrogate pair.
void AppendCodePoint(char32_t ACode, std::u16string& AText) {
  if (ACode <= 0xFFFF) {
    AText.push_back(static_cast<char16_t>(ACode));
    return;
  }
  const char32_t Rest = ACode - 0x10000;
  AText.push_back(static_cast<char16_t>(0xD800 + (Rest >> 10)));
  AText.push_back(static_cast<char16_t>(0xDC00 + (Rest & 0x3FF)));
}

/// The value of the digit ACh in base ABase, or -1 when it is none.
int DigitValue(char16_t ACh, int ABase) {
  int Value = -1;
  if (ACh >= u'0' && ACh <= u'9') Value = ACh - u'0';
  if (ACh >= u'a' && ACh <= u'f') Value = ACh - u'a' + 10;
  if (ACh >= u'A' && ACh <= u'F') Value = ACh - u'A' + 10;
  return Value < ABase ? Value : -1;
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
  if (AText.size() != ALower.size()) return false;
  for (std::size_t I = 0; I < AText.size(); ++I)
    if ((AText[I] | 0x20) != ALower[I]) return false;
  return true;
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

/// The scanner's tokens, with as many of the next ones in view as the finder asks for. The
/// next token is the scanner's own as long as nothing further is asked for; the tokens after
/// it are copies kept in a ring whose tokens are assigned over, so that pulling allocates
/// nothing once their texts' room has grown.
class TTokenStream {
 public:
  explicit TTokenStream(TScanner& AScanner) : FScanner(AScanner), FRing(8) {}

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
      FRing[FHead] = FScanner.Token();  // the scanner is about to read on
      FFrontIsScanners = false;
    }
    while (FCount <= AIndex) {
      if (FCount == FRing.size()) Grow();
      FRing[Slot(FCount)] = FScanner.NextToken();
      ++FCount;
    }
    return FRing[Slot(AIndex)];
  }
  /// Passes over the next token.
  void Next() {
    const TToken& Front = Peek();
    FPreviousSpecial = Front.TokenType == ttSpecialChar ? Front.Text[0] : u'\0';
    if (!FFrontIsScanners) FHead = Slot(1);
    FFrontIsScanners = false;
    --FCount;
  }
  /// The special character passed over last, or NUL when the last token was none.
  char16_t PreviousSpecial() const { return FPreviousSpecial; }

 private:
  /// The ring's size is a power of two.
  std::size_t Slot(std::size_t AIndex) const { return (FHead + AIndex) & (FRing.size() - 1); }
  /// Doubles the ring, the tokens in view first.
  void Grow() {
    std::vector<TToken> Ring(FRing.size() * 2);
    for (std::size_t I = 0; I < FCount; ++I)
      std::swap(Ring[I], FRing[Slot(I)]);
    FRing.swap(Ring);
    FHead = 0;
  }

  TScanner& FScanner;
  std::vector<TToken> FRing;
  /// Where the next token is in the ring, unless it is the scanner's.
  std::size_t FHead = 0;
  /// How many tokens are in view.
  std::size_t FCount = 0;
  /// The next token is the scanner's own, not yet copied into the ring.
  bool FFrontIsScanners = false;
  char16_t FPreviousSpecial = u'\0';
};

/// A character constant as the source writes it.
struct TCharConstant {
  /// The scanner's tokens it is made of, the '#' included.
  std::size_t Tokens = 0;
  /// Its character.
  char32_t Code = 0;
};

/// The length of the names LineEnding and sLineBreak.
constexpr std::size_t kLineBreakNameLength = 10;

/// A set of lengths, those past 63 taken as one.
class TLengthSet {
 public:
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

/// The declaration sections that matter here.
enum class TSection { scNone, scConst, scResourceString };

/// One pass over a text's tokens.
class TConstantReader {
 public:
  TConstantReader(TScanner& AScanner, const std::u16string& AText, std::u16string_view ADefaultUnit)
      : FTokens(AScanner), FLines(AText), FText(AText), FUnit(AsciiLowerCase(ADefaultUnit)) {}

  /// Reads the whole text and returns its constants.
  std::vector<TConstant> Read() {
    ReadHeading();
    while (FTokens.Peek().TokenType != ttNone) {
      if (FSection != TSection::scNone && FDeclarationStart && IsDeclaration())
        ReadDeclaration();
      else if (IsPieceStart(0))
        ReadStatementRun();
      else
        ReadOther();
    }
    return std::move(FConstants);
  }

 private:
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
    std::u16string Value = ReadRun();
    if (!IsSpecial(FTokens.Peek(), u';')) return;
    if (FSection == TSection::scConst) {
      FNameLengths.Add(Name.size());
      FNamed.insert_or_assign(Name, std::move(Value));
    } else if (FConstants.size() > First) {
      FConstants.back().ResourceKey = FUnit.empty() ? Name : FUnit + u'.' + Name;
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
  /// it to the constants when a literal is among the pieces.
  std::u16string ReadRun() {
    TConstant Constant;
    Constant.FirstLiteral = FLiteralCount;
    Constant.Line = FTokens.Peek().Line;
    Constant.Col = FTokens.Peek().Col;
    do {
      ReadPiece(Constant.Value);
      if (IsSpecial(FTokens.Peek(), u'+') && IsPieceStart(1)) FTokens.Next();
    } while (IsPieceStart(0));
    Constant.LiteralCount = FLiteralCount - Constant.FirstLiteral;
    if (Constant.LiteralCount == 0) return std::move(Constant.Value);
    FConstants.push_back(std::move(Constant));
    return FConstants.back().Value;
  }

  /// Reads the piece the next token begins and appends its value to AValue.
  void ReadPiece(std::u16string& AValue) {
    const TToken& Token = FTokens.Peek();
    if (Token.TokenType == ttString) {
      AValue += Token.Text;
      ++FLiteralCount;
      FTokens.Next();
    } else if (Token.TokenType == ttIdentifier) {
      AValue += *NamedValue(Token);
      FTokens.Next();
    } else {
      const TCharConstant Char = *CharConstantAt(0);
      AppendCodePoint(Char.Code, AValue);
      for (std::size_t I = 0; I < Char.Tokens; ++I)
        FTokens.Next();
    }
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
        return IsSpecial(Token, u'#') && CharConstantAt(AIndex).has_value();
      default:
        return false;
    }
  }

  /// The text the identifier AToken stands for as a piece, or null when it stands for none.
  const std::u16string* NamedValue(const TToken& AToken) {
    static const std::u16string LineBreak(kLineBreak);
    if (!FNameLengths.MayHold(AToken.Text.size())) return nullptr;
    LowerInto(AToken.Text, FLowered);
    const auto Found = FNamed.find(FLowered);
    if (Found != FNamed.end()) return &Found->second;
    return FLowered == u"lineending" || FLowered == u"slinebreak" ? &LineBreak : nullptr;
  }

  /// The character constant that the '#' AIndex tokens ahead begins, read from the text at the
  /// token's place (the scanner splits #$0D into '#', '$', '0' and 'D'); none when no digit
  /// follows, the character is past U+10FFFF, or the digits end inside one of the scanner's
  /// tokens (#$0DX, #%12), where the text and the tokens would not agree.
  std::optional<TCharConstant> CharConstantAt(std::size_t AIndex) {
    const std::int64_t Line = FTokens.Peek(AIndex).Line;
    const std::int64_t Col = FTokens.Peek(AIndex).Col;
    const std::size_t Start = FLines.Offset(Line, Col);
    std::size_t At = Start + 1;
    int Base = 10;
    if (At < FText.size() && (FText[At] == u'$' || FText[At] == u'%' || FText[At] == u'&')) {
      Base = FText[At] == u'$' ? 16 : FText[At] == u'%' ? 2 : 8;
      ++At;
    }
    const std::size_t Digits = At;
    char32_t Code = 0;
    for (; At < FText.size() && DigitValue(FText[At], Base) >= 0; ++At) {
      Code =
          Code * static_cast<char32_t>(Base) + static_cast<char32_t>(DigitValue(FText[At], Base));
      if (Code > kMaxCodePoint) return std::nullopt;
    }
    if (At == Digits) return std::nullopt;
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

  TTokenStream FTokens;
  TLineCursor FLines;
  const std::u16string& FText;
  /// The unit's name in lower case, for the keys.
  std::u16string FUnit;
  /// Room for an identifier in lower case, reused.
  std::u16string FLowered;
  /// The lengths of the names a piece may have, so that most identifiers are told apart
  /// without a look-up; LineEnding and sLineBreak to begin with.
  TLengthSet FNameLengths{kLineBreakNameLength};
  /// The string constants declared so far, by their names in lower case.
  std::unordered_map<std::u16string, std::u16string> FNamed;
  TSection FSection = TSection::scNone;
  /// The next token may begin a declaration: it follows a section keyword or a semicolon.
  bool FDeclarationStart = false;
  /// Literals passed over so far.
  std::size_t FLiteralCount = 0;
  std::vector<TConstant> FConstants;
};

}  // namespace

std::vector<TConstant> TConstantFinder::Find(const std::u16string& AText,
                                             std::u16string_view ADefaultUnit) {
  FScanner.SetText(AText);
  return TConstantReader(FScanner, AText, ADefaultUnit).Read();
}

std::vector<TConstant> FindConstantsIn(TScanner& AScanner, std::u16string_view ADefaultUnit) {
  // Swapping the text out and back in restarts the scanner at its start without a copy.
  const auto Restart = [&AScanner] {
    std::u16string Held;
    AScanner.SwapText(Held);
    AScanner.SwapText(Held);
  };
  Restart();
  std::vector<TConstant> Constants =
      TConstantReader(AScanner, AScanner.Text(), ADefaultUnit).Read();
  Restart();
  return Constants;
}

std::vector<TConstant> FindConstants(const std::u16string& AText,
                                     std::u16string_view ADefaultUnit) {
  return TConstantFinder().Find(AText, ADefaultUnit);
}

std::size_t TLineCursor::Offset(std::int64_t ALine, std::int64_t ACol) {
  if (ALine < FLine) Restart();  // asked in order, this never happens; it stays correct
  while (FLine < ALine && FIndex < FText.size())
    ReadUnit();
  // The LF of a CR LF belongs to the line end before it and puts the next unit in column 1.
  if (FIndex > 0 && FIndex < FText.size() && FText[FIndex - 1] == u'\r' && FText[FIndex] == u'\n')
    ReadUnit();
  return FLineStart + static_cast<std::size_t>(ACol - 1);
}

void TLineCursor::ReadUnit() {
  const char16_t Ch = FText[FIndex];
  const char16_t Before = FIndex == 0 ? u'\0' : FText[FIndex - 1];
  ++FIndex;
  if (IsLineBreak(Ch)) {
    FLine += EndsLine(Before, Ch);
    FLineStart = FIndex;
  }
}

namespace {

/// True for the blanks that may stand between a literal and its neighbour.
constexpr bool IsBlank(char16_t ACh) {
  return ACh == u' ' || ACh == u'\t' || ACh == u'\r' || ACh == u'\n';
}

/// True for a character that, standing next to a literal (blanks between), ends every string
/// constant there: an operator or separator that neither joins nor opens a comment.
constexpr bool EndsConstant(char16_t ACh) {
  switch (ACh) {
    case u';':
    case u',':
    case u'(':
    case u')':
    case u'[':
    case u']':
    case u'=':
    case u':':
    case u'<':
    case u'>':
      return true;
    default:
      return false;
  }
}

/// The reserved words that may stand next to a literal: no string constant is named so, so
/// each ends a constant there unless the text gives it a value all the same (see
/// TLoneLiterals::Alone).
constexpr std::u16string_view kReservedNeighbours[] = {
    u"then", u"do",  u"of",     u"else",  u"and",   u"or",     u"xor",
    u"in",   u"to",  u"downto", u"until", u"end",   u"div",    u"mod",
    u"shl",  u"shr", u"is",     u"as",    u"begin", u"repeat", u"not"};
static_assert(std::size(kReservedNeighbours) <= 32);

/// True for a character of an identifier.
constexpr bool IsIdentifierChar(char16_t ACh) {
  return (ACh >= u'a' && ACh <= u'z') || (ACh >= u'A' && ACh <= u'Z') ||
         (ACh >= u'0' && ACh <= u'9') || ACh == u'_';
}

/// The bit of the reserved neighbour AWord, or 0 when it is none.
std::uint32_t ReservedBit(std::u16string_view AWord) {
  for (std::size_t I = 0; I < std::size(kReservedNeighbours); ++I)
    if (EqualsInAnyCase(AWord, kReservedNeighbours[I])) return std::uint32_t{1} << I;
  return 0;
}

/// True when AText holds the word resourcestring in any letter case, anywhere.
bool MentionsResourceStrings(std::u16string_view AText) {
  constexpr std::u16string_view kWord = u"resourcestring";
  static constexpr TUnitSet kFirst(u"rR");
  const char16_t* const End = AText.data() + AText.size();
  for (const char16_t* At = AText.data(); At < End; ++At) {
    At = FindFirstOfVector(At, End, kFirst, u'\0').At;
    if (static_cast<std::size_t>(End - At) < kWord.size()) return false;
    if (EqualsInAnyCase(std::u16string_view(At, kWord.size()), kWord)) return true;
  }
  return false;
}

}  // namespace

TLoneLiterals::TLoneLiterals(const std::u16string& AText)
    : FText(AText), FLines(AText), FAlone(!MentionsResourceStrings(AText)) {}

void TLoneLiterals::Add(std::int64_t ALine, std::int64_t ACol, std::int64_t AEndLine,
                        std::int64_t AEndCol, bool AClosed) {
  if (!FAlone) return;
  FAlone = AloneBefore(FLines.Offset(ALine, ACol)) &&
           (!AClosed || AloneAfter(FLines.Offset(AEndLine, AEndCol) + 1));
}

bool TLoneLiterals::AloneBefore(std::size_t AAt) {
  bool CrossedLine = false;
  while (AAt > 0 && IsBlank(FText[AAt - 1])) {
    CrossedLine |= IsLineBreak(FText[AAt - 1]);
    --AAt;
  }
  if (AAt == 0) return true;
  const char16_t Ch = FText[AAt - 1];
  if (IsIdentifierChar(Ch)) {
    std::size_t Start = AAt - 1;
    while (Start > 0 && IsIdentifierChar(FText[Start - 1]))
      --Start;
    if (!TakeWord(std::u16string_view(FText).substr(Start, AAt - Start))) return false;
    return !CrossedLine || NoSlashBefore(Start);
  }
  if (!EndsConstant(Ch)) return false;
  if (Ch == u')' && AAt >= 2 && FText[AAt - 2] == u'*') return false;  // the end of (* *)
  return !CrossedLine || NoSlashBefore(AAt - 1);
}

bool TLoneLiterals::NoSlashBefore(std::size_t AAt) const {
  // What stands at AAt may end a // comment on its line, which says nothing of the token
  // before the literal: a line with a slash before AAt is taken as such a comment.
  while (AAt > 0 && !IsLineBreak(FText[AAt - 1])) {
    if (FText[AAt - 1] == u'/') return false;
    --AAt;
  }
  return true;
}

bool TLoneLiterals::TakeWord(std::u16string_view AWord) {
  const std::uint32_t Bit = ReservedBit(AWord);
  FWords |= Bit;
  return Bit != 0;
}

bool TLoneLiterals::Alone() const {
  if (!FAlone) return false;
  if (FWords == 0) return true;
  // A reserved word next to a literal joins it only where the text declares a constant of
  // that name: any 'word =' in the text is taken as such a declaration.
  const std::u16string_view Text(FText);
  for (std::size_t At = Text.find(u'='); At != std::u16string_view::npos;
       At = Text.find(u'=', At + 1)) {
    std::size_t End = At;
    while (End > 0 && IsBlank(Text[End - 1]))
      --End;
    std::size_t Start = End;
    while (Start > 0 && IsIdentifierChar(Text[Start - 1]))
      --Start;
    if (Start < End && (ReservedBit(Text.substr(Start, End - Start)) & FWords) != 0) return false;
  }
  return true;
}

bool TLoneLiterals::AloneAfter(std::size_t AAt) {
  while (AAt < FText.size() && IsBlank(FText[AAt]))
    ++AAt;
  if (AAt == FText.size()) return true;
  if (IsIdentifierChar(FText[AAt])) {
    std::size_t End = AAt;
    while (End < FText.size() && IsIdentifierChar(FText[End]))
      ++End;
    return TakeWord(std::u16string_view(FText).substr(AAt, End - AAt));
  }
  if (!EndsConstant(FText[AAt])) return false;
  return !(FText[AAt] == u'(' && AAt + 1 < FText.size() && FText[AAt + 1] == u'*');
}
