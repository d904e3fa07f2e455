// ConstantReader: the pass over a text's tokens that composes its string constants, every
// token read (the definition of the constants), or only the tokens around the literals that may
// join something and in the sections that count. Private to the constants' finder
// (Constants.cpp and its units).

#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ConstantTokens.h"
#include "Constants.h"
#include "JoinGuess.h"
#include "PascalChars.h"
#include "Scanner.h"

namespace constant_finder {

/// A character constant as the source writes it, with '#' and a number or with a caret.
struct TCharConstant {
  /// The scanner's tokens it is made of, the '#' or the caret included.
  std::size_t Tokens = 0;
  /// Its character.
  char32_t Code = 0;
};

/// The declaration sections that matter here.
enum class TSection { scNone, scConst, scResourceString };

/// One pass over a text's tokens.
class TConstantReader {
 public:
  /// A pass over the text AText, which AScanner holds, from where AScanner stands; the keys of
  /// a text without a heading are of ADefaultUnit, and the literals go to ALiterals, if given.
  TConstantReader(TScanner& AScanner, const std::u16string& AText, std::u16string_view ADefaultUnit,
                  TLiteralList* ALiterals = nullptr)
      : FScanner(AScanner),
        FTokens(AScanner),
        FText(AText),
        FPascal(AScanner.PascalStyle()),
        FLiterals(ALiterals),
        FUnit(Lowered(ADefaultUnit)) {
    if (FLiterals) FLiterals->Clear();
  }

  /// Reads the whole text, every token, and returns its constants.
  TConstants Read();

  /// Reads the text's tokens only around the literals that may join something, and from each
  /// of ASections, the places (in order) where the keyword of a section that counts may stand,
  /// to the end of that section (see Constants.h); for a text in Pascal style. The sections
  /// that count are resourcestring, and with AExact const too. Outside them the constants are
  /// the runs of pieces in the tokens, and each literal that nothing joins is one, but for the
  /// values the whole pass gives names: with AExact every declaration is read, so they are
  /// known; without, none is, and a name that may have one, met where it might be a piece,
  /// ends the reading with no result. Otherwise returns the constants as AList asks.
  std::optional<TConstants> ReadAroundJoins(TListedConstants AList,
                                            const std::vector<std::size_t>& ASections, bool AExact);

 private:
  /// The constants read around the joins; none where a name's value was needed.
  std::optional<TConstants> Finish();

  /// Reads tokens as the whole pass reads them, up to the first place where at least
  /// ALiterals literals have been read, no constant goes on, no token is in view and no
  /// resourcestring section is open; false when the text ended first or a name turned up whose
  /// value is unknown.
  bool ReadToBetween(std::size_t ALiterals);

  /// One step of the whole pass: a declaration, a run or another token.
  void ReadNext();

  /// The unit, program or library heading, when the text opens with one: its name, dotted
  /// parts joined by dots.
  void ReadHeading();

  /// True when the next tokens are 'Name =': a declaration whose value may be a constant.
  bool IsDeclaration();

  /// 'Name = ...' in a const or resourcestring section: the value's constant, if it begins
  /// right after the equals sign, is the declaration's when it runs up to the semicolon.
  void ReadDeclaration();

  /// A run outside a declaration's value.
  void ReadStatementRun();

  /// A token that is no piece: it may open or close a section or begin a declaration.
  void ReadOther();

  /// True when the token passed over last makes the next identifier a name rather than a
  /// keyword or a constant of the file: a member after a period, or an escaped identifier.
  bool FollowsQualifier() const;

  /// Reads a run of pieces from the next token, which begins one; returns its text, and adds
  /// it to the constants when a literal is among the pieces. A conditional directive between
  /// two pieces, or on either side of the '+' between them, ends the run: the '+' is then left
  /// to be read as a token that is no piece.
  std::u16string_view ReadRun();

  /// Reads the piece the next token begins and appends its value to AValue; returns where the
  /// last of its tokens stands.
  TExtent ReadPiece(std::u16string& AValue);

  /// True when a conditional directive stands between AAfter, a token passed over or in view,
  /// and the token AIndex places ahead, which follows it.
  bool CutBefore(const TExtent& AAfter, std::size_t AIndex);

  /// True when the token AIndex places ahead begins a piece.
  bool IsPieceStart(std::size_t AIndex);

  /// The value a declaration read so far gave the identifier AName, or null.
  const std::u16string_view* DeclaredValue(std::u16string_view AName);

  /// The text the identifier AToken stands for as a piece, or null when it stands for none.
  const std::u16string_view* NamedValue(const TToken& AToken);

  /// The character constant that the '#' AIndex tokens ahead begins, read from the text at the
  /// token's place (the scanner splits #$0D into '#', '$', '0' and 'D'); none when no digit
  /// follows, the character is past U+10FFFF, or the digits end inside one of the scanner's
  /// tokens (#$0DX, #%12), where the text and the tokens would not agree.
  std::optional<TCharConstant> CharConstantAt(std::size_t AIndex);

  /// The character that the caret AIndex tokens ahead stands for: the code of the character
  /// right after it, a letter taken in upper case, with bit 6 flipped (^M is a carriage return,
  /// ^[ an escape). None for a pointer's caret (one right after an identifier, a closing
  /// parenthesis or bracket, or such a caret: only the token passed over last tells, so the
  /// caret after a '+' is never one), past the end of the text, beyond ASCII, or where the
  /// character and the scanner's tokens would not agree: the first of a longer token (^Char,
  /// ^12), a literal's quote, or a comment's opener. A blank, or another character the scanner
  /// passes over, is a character of its own.
  std::optional<TCharConstant> CaretCharAt(std::size_t AIndex);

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

}  // namespace constant_finder
