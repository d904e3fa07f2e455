// ConstantReader: the pass over a text's tokens that composes its string constants.

#include "ConstantReader.h"

#include <functional>
#include <utility>

namespace constant_finder {

namespace {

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

/// The section keyword the identifier AText is, if any: each of them ends the section before
/// it.
TKeyword SectionKeyword(std::u16string_view AText) {
  for (const TSectionKeyword& Entry : kSectionKeywords)
    if (EqualsInAnyCase(AText, Entry.Name)) return Entry.Keyword;
  return TKeyword::kwNone;
}

}  // namespace

TConstants TConstantReader::Read() {
  ReadHeading();
  while (FTokens.Peek().TokenType != ttNone)
    ReadNext();
  return std::move(FConstants);
}

std::optional<TConstants> TConstantReader::ReadAroundJoins(
    TListedConstants AList, const std::vector<std::size_t>& ASections, bool AExact) {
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
      if (AList == TListedConstants::lcAll)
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

// The private steps are inline, as written inside the class: each one folds into the few steps
// that call it.

inline std::optional<TConstants> TConstantReader::Finish() {
  FNeighbours = nullptr;
  if (FUnknownName) return std::nullopt;
  return std::move(FConstants);
}

inline bool TConstantReader::ReadToBetween(std::size_t ALiterals) {
  while (FLiteralCount < ALiterals || !FTokens.Empty() || FSection == TSection::scResourceString ||
         (FExact && FSection == TSection::scConst)) {
    if (FUnknownName || FTokens.Peek().TokenType == ttNone) return false;
    ReadNext();
  }
  return !FUnknownName;
}

inline void TConstantReader::ReadNext() {
  if (FSection != TSection::scNone && FDeclarationStart && IsDeclaration())
    ReadDeclaration();
  else if (IsPieceStart(0))
    ReadStatementRun();
  else
    ReadOther();
}

inline void TConstantReader::ReadHeading() {
  const std::u16string Keyword = FTokens.Peek().LowerCaseText();
  if (FTokens.Peek().TokenType != ttIdentifier ||
      (Keyword != u"unit" && Keyword != u"program" && Keyword != u"library"))
    return;
  FTokens.Next();
  std::u16string Name;
  while (FTokens.Peek().TokenType == ttIdentifier) {
    Name += FTokens.Peek().LowerCaseText();
    FTokens.Next();
    if (!FTokens.Peek().IsSpecialChar(u'.') || FTokens.Peek(1).TokenType != ttIdentifier) break;
    Name += u'.';
    FTokens.Next();
  }
  if (!Name.empty()) FUnit = std::move(Name);
}

inline bool TConstantReader::IsDeclaration() {
  return FTokens.Peek().TokenType == ttIdentifier && FTokens.Peek(1).IsSpecialChar(u'=');
}

inline void TConstantReader::ReadDeclaration() {
  const std::u16string Name = FTokens.Peek().LowerCaseText();
  FTokens.Next();
  FTokens.Next();
  FDeclarationStart = false;
  if (!IsPieceStart(0)) return;
  const std::size_t First = FConstants.size();
  const std::u16string_view Value = ReadRun();
  if (!FTokens.Peek().IsSpecialChar(u';')) return;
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

inline void TConstantReader::ReadStatementRun() {
  FDeclarationStart = false;
  ReadRun();
}

inline void TConstantReader::ReadOther() {
  const TToken& Token = FTokens.Peek();
  FDeclarationStart = Token.IsSpecialChar(u';');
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

inline bool TConstantReader::FollowsQualifier() const {
  return FTokens.PreviousSpecial() == u'.' || FTokens.PreviousSpecial() == u'&';
}

inline std::u16string_view TConstantReader::ReadRun() {
  TConstant Constant;
  Constant.FirstLiteral = FLiteralCount;
  Constant.Line = FTokens.Peek().Line;
  Constant.Col = FTokens.Peek().Col;
  TExtent Last;
  FValue.clear();
  do {
    Last = ReadPiece(FValue);
    if (FTokens.Peek().IsSpecialChar(u'+') && IsPieceStart(1) && !CutBefore(Last, 0) &&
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

inline TExtent TConstantReader::ReadPiece(std::u16string& AValue) {
  const TToken& Token = FTokens.Peek();
  if (Token.TokenType == ttString) {
    AValue += Token.Text;
    ++FLiteralCount;
    if (FLiterals) FLiterals->Add(Token, FTokens.End(0));
  } else if (Token.TokenType == ttIdentifier) {
    AValue += *NamedValue(Token);
  } else {
    const TCharConstant Char = Token.IsSpecialChar(u'#') ? *CharConstantAt(0) : *CaretCharAt(0);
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

inline bool TConstantReader::CutBefore(const TExtent& AAfter, std::size_t AIndex) {
  return FPascal &&
         HoldsConditional(FText, AAfter.End, FTokens.Extent(AIndex).Start, AAfter.Nesting);
}

inline bool TConstantReader::IsPieceStart(std::size_t AIndex) {
  const TToken& Token = FTokens.Peek(AIndex);
  switch (Token.TokenType) {
    case ttString:
      return true;
    case ttIdentifier:
      return !(AIndex == 0 && FollowsQualifier()) && NamedValue(Token) != nullptr;
    case ttSpecialChar:
      if (Token.IsSpecialChar(u'#')) return CharConstantAt(AIndex).has_value();
      return Token.IsSpecialChar(u'^') && CaretCharAt(AIndex).has_value();
    default:
      return false;
  }
}

inline const std::u16string_view* TConstantReader::DeclaredValue(std::u16string_view AName) {
  if (!FNameLengths.MayHold(AName.size())) return nullptr;
  LowerInto(AName, FLowered);
  const auto Found = FNamed.find(std::u16string_view(FLowered));
  return Found != FNamed.end() ? &Found->second : nullptr;
}

inline const std::u16string_view* TConstantReader::NamedValue(const TToken& AToken) {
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

inline std::optional<TCharConstant> TConstantReader::CharConstantAt(std::size_t AIndex) {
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

inline std::optional<TCharConstant> TConstantReader::CaretCharAt(std::size_t AIndex) {
  if (!FPascal || (AIndex == 0 && FTokens.Previous().EndsOperand)) return std::nullopt;
  const std::int64_t Line = FTokens.Peek(AIndex).Line;
  const std::int64_t Col = FTokens.Peek(AIndex).Col;
  const std::size_t At = FTokens.Offset(AIndex) + 1;
  if (At >= FText.size() || FText[At] >= 0x80) return std::nullopt;
  const char16_t Ch = FText[At];
  TCharConstant Char{1, static_cast<char32_t>(UpperAscii(Ch) ^ 0x40)};
  const TToken& Next = FTokens.Peek(AIndex + 1);
  if (Next.TokenType != ttNone && Next.Line == Line && Next.Col == Col + 1) {
    if (Next.TokenType == ttString || Next.Text.size() != 1) return std::nullopt;
    Char.Tokens = 2;
  } else if (Ch == u'{' || Ch == u'(' || Ch == u'/' || Ch == u'\'') {
    return std::nullopt;
  }
  return Char;
}

}  // namespace constant_finder
