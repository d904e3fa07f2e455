// ConstantTokens: the scanner's tokens as the constants' finder reads them, with as many of the
// next ones in view as it asks for, and where each of them stands in the text. Private to the
// finder (Constants.cpp and its units); no other reader includes it.

#pragma once

#include <cstddef>
#include <vector>

#include "Scanner.h"

namespace constant_finder {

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
  void Grow();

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

}  // namespace constant_finder
