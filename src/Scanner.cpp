// Scanner: the token engine. GetNextToken calls the current state's Scan until one records a
// token or the text is exhausted: that is what a token is. NextToken gives the same tokens
// faster: it calls a state's step directly rather than through the vtable, in one loop per
// state, with the reading position held in a cursor. NextLiteral runs the same loops where a
// literal may come, and jumps over the rest. The states themselves are in ScannerStates.h.

#include "Scanner.h"

#include <stdexcept>
#include <type_traits>

#include "PascalChars.h"
#include "ScannerStates.h"

std::u16string TToken::LowerCaseText() const {
  return Lowered(Text);
}

// ---------------------------------------------------------------------------------------------
// Engine

TScanner::TScanner() : FStateKind(TStateKind::Normal), FStates(std::make_unique<TStates>(this)) {
  FState = &FStates->Normal;
  FToken.Text.reserve(scanner_detail::kTextReserve);
}

TScanner::~TScanner() = default;

void TScanner::SetText(std::u16string AText) {
  SwapText(AText);
}

void TScanner::SwapText(std::u16string& AText) {
  FText.swap(AText);
  Rewind();
}

void TScanner::Rewind() {
  // The token's position and text are kept, so a ttNone result still shows the last token.
  FIndex = 0;
  FLine = 1;
  FLineStart = 0;
  FToken.TokenType = ttNone;
  FState = &FStates->Normal;
  FStateKind = TStateKind::Normal;
  FNestedComments = false;
}

void TScanner::SetPascalStyle(bool AValue) {
  FPascalStyle = AValue;
  FUseStringEscape = !AValue;
}

TToken TScanner::GetNextToken() {
  FToken.TokenType = ttNone;
  while (FToken.TokenType == ttNone && !IsEOF())
    FState->Scan();
  return FToken;
}

// AStateClass is final, so Step is a direct call that the compiler inlines: a state that stays
// current for a run of characters (a comment, an identifier, a literal) scans them in one tight
// loop on one cursor, still one character per Step. Each state's loop is a function of its own,
// called once per change of state; inlined all together into NextToken they would exceed what
// the compiler is willing to inline, and some Steps would become calls per character.
template <class AStateClass>
QUARRIN_NOINLINE void TScanner::RunState(AStateClass* AState) {
  TCursor Cursor(*this);
  do {
    AState->Step(Cursor);
  } while (!Cursor.HandedOver() && !Cursor.IsEOF());
  Cursor.Store();
}

template <class AStateClass>
inline bool TScanner::RunIfCurrent(AStateClass* AState) {
  if (FStateKind != AStateClass::Kind || FToken.TokenType != ttNone || IsEOF()) return false;
  RunState(AState);
  return true;
}

inline void TScanner::RunCurrentState() {
  TStates& States = *FStates;
  auto Run = [&]<class AStateClass>(AStateClass* AState) {
    RunState(AState);
    // The common successions (the character after a token begins nothing, white space up to an
    // identifier) are followed directly, without going round the switch once more.
    if constexpr (std::is_same_v<AStateClass, TStateNormal>) {
      RunIfCurrent(&States.Identifier);
    } else if constexpr (std::is_same_v<AStateClass, TStatePushed>) {
      if (RunIfCurrent(&States.Normal)) RunIfCurrent(&States.Identifier);
    }
  };
  switch (FStateKind) {
#define QUARRIN_SCANNER_STATE_RUN(AName) \
  case TStateKind::AName:                \
    Run(&States.AName);                  \
    break;
    QUARRIN_SCANNER_STATES(QUARRIN_SCANNER_STATE_RUN)
#undef QUARRIN_SCANNER_STATE_RUN
  }
}

const TToken& TScanner::NextToken() {
  FToken.TokenType = ttNone;
  while (FToken.TokenType == ttNone && !IsEOF())
    RunCurrentState();
  return FToken;
}

inline bool TScanner::SkipToCandidate() {
  // Skipping is safe because nothing else read between tokens can lead to a literal: every other
  // character is a token of its own, begins nothing, or begins a number or an identifier, which
  // holds none of the characters looked for and hands the character that ends it back to be
  // handled as between tokens (so that character is passed over too when it leads nowhere). A
  // slash or parenthesis that opens no comment is a token of its own, and the character after
  // it is handled as between tokens.
  if (FStateKind == TStateKind::Pushed) {
    if (TStateNormal::CandidatesOf(FPascalStyle).StopsAt(CurrentChar(), CharAfterCurrent()))
      return false;
    SetState(&FStates->Normal);
  } else if (FStateKind != TStateKind::Normal) {
    return false;
  }
  JumpToCandidate();
  return true;
}

QUARRIN_NOINLINE void TScanner::JumpToCandidate() {
  TCursor Cursor(*this);
  FStates->Normal.JumpToCandidate(Cursor);
  Cursor.Store();
}

const TToken& TScanner::NextLiteral() {
  FToken.TokenType = ttNone;
  while (!IsEOF()) {
    if (SkipToCandidate()) continue;
    RunCurrentState();
    if (FToken.TokenType == ttString) break;
    // A lone slash or parenthesis, or a token that a full pull had begun.
    FToken.TokenType = ttNone;
  }
  return FToken;
}

void TScanner::SetToken(std::int64_t ALine, std::int64_t ACol, TTokenType ATokenType,
                        std::u16string_view AText) {
  FToken.Line = ALine;
  FToken.Col = ACol;
  FToken.TokenType = ATokenType;
  // Copied into the reused storage: no allocation once it is large enough.
  FToken.Text.assign(AText.data(), AText.size());
}

void TScanner::SetToken(std::int64_t ALine, std::int64_t ACol, TTokenType ATokenType,
                        std::u16string&& AText) {
  FToken.Line = ALine;
  FToken.Col = ACol;
  FToken.TokenType = ATokenType;
  // The buffer gets the old token text's storage in exchange; its state refills it on entry.
  FToken.Text.swap(AText);
}

void TScanner::SetToken(std::int64_t ALine, std::int64_t ACol, TTokenType ATokenType,
                        char16_t ACh) {
  FToken.Line = ALine;
  FToken.Col = ACol;
  FToken.TokenType = ATokenType;
  FToken.Text.clear();
  FToken.Text.push_back(ACh);
}

// ---------------------------------------------------------------------------------------------
// The end of a literal, for readers that show where each one ends

TTextPosition TScanner::LiteralEnd() const {
  // The C-like style records a literal on its closing quote, Pascal style on the character
  // after it (to tell a closing apostrophe from a doubled one); an open literal runs to the end.
  if (!FPascalStyle || (IsEOF() && FToken.TokenType != ttString)) return {FLine, Col()};
  if (Col() > 0) return {FLine, Col() - 1};
  // The character after the apostrophe ended the apostrophe's line: count back to where that
  // line began.
  const std::size_t Quote = static_cast<std::size_t>(FIndex) - 2;
  std::size_t Start = Quote;
  while (Start > 0 && !IsLineBreak(FText[Start - 1]))
    --Start;
  return {FLine - 1, static_cast<std::int64_t>(Quote - Start) + 1};
}

TLiteralSpan TScanner::LiteralSpan() const {
  // Pascal style records a literal on the character after its closing quote (see LiteralEnd).
  const std::size_t Read = static_cast<std::size_t>(FIndex);
  return {FStates->StringBegin.Start(), FPascalStyle ? Read - 2 : Read - 1};
}

TResumePoint TScanner::ResumePoint() const {
  // A pull returns with the state between tokens, or with the character that ended the token
  // pushed back to be handled as between tokens: all there is to keep is the position.
  if (FStateKind != TStateKind::Normal && FStateKind != TStateKind::Pushed)
    throw std::logic_error("TScanner::ResumePoint: not between tokens");
  return {FIndex, FLine, FLineStart, FStateKind == TStateKind::Pushed, FNestedComments};
}

void TScanner::Resume(const TResumePoint& APoint) {
  FIndex = APoint.Index;
  FLine = APoint.Line;
  FLineStart = APoint.LineStart;
  FNestedComments = APoint.NestedComments;
  FToken.TokenType = ttNone;
  FState = APoint.Pushed ? static_cast<TState*>(&FStates->Pushed) : &FStates->Normal;
  FStateKind = APoint.Pushed ? TStateKind::Pushed : TStateKind::Normal;
}

TToken TScanner::OpenLiteral() const {
  // The end of the text completes the literal's last step with one NUL, which is not the text's.
  if (!IsEOF() || FStateKind != TStateKind::StringBegin) return {};
  return FStates->StringBegin.Collected();
}

TToken TScanner::TakeOpenLiteral() {
  if (!IsEOF() || FStateKind != TStateKind::StringBegin) return {};
  return FStates->StringBegin.TakeCollected();
}
