// Constants: the string constants of one Pascal file as the compiler composes them, and which
// of them are resourcestrings.
//
// A string constant is a run of pieces written next to each other or joined by '+'. A piece is
// a literal, a character constant (#13, #$0D, #%1101, #&15), a caret and the character right
// after it (^M, ^[, ^ with a blank: the character's code, a letter's in upper case, with bit 6
// flipped), LineEnding or sLineBreak (a line break), or the name of a string constant declared
// earlier in the same file that is made of pieces alone. A caret right after an identifier, a
// closing parenthesis or bracket, or another such caret is a pointer's, and none is read where
// the character after it would begin a longer token, a literal or a comment (^Char, ^', ^{).
// Anything else (another identifier, a call, an operator) ends the run, and so does a
// conditional directive ({$IFDEF}, {$IFNDEF}, {$IF}, {$IFOPT}, {$ELSE}, {$ELSEIF}, {$ENDIF},
// {$IFEND}, in braces or (*$ *), any letter case) between two pieces or on either side of the
// '+' between them: the branches of a conditional are constants of their own, and the '+' by
// the directive joins nothing. A run with no literal in it is no text. Every literal of the
// file is in exactly one constant, so the constants, in order, tile the literals that the
// scanner's literal pull gives (a literal left open at the end of the text is no token, so no
// constant holds it).
//
// A constant that is the whole value of a declaration 'Name = ...;' in a section opened by
// 'resourcestring' is marked with its key: the unit's name from the file's unit, program or
// library heading and the identifier, in lower case, joined by a dot (lclstrconsts.rsmbyes).
// A value that a conditional directive cuts into several constants is none of theirs: none is
// marked (nor is it a name's value, in a const section); a directive before the value's first
// piece or after its last cuts nothing.
//
// The constants are defined by one pass over all the tokens of the text (FindConstantsByTokens,
// in ConstantsByTokens.h).
// Most literals stand alone, and reading every token is several times the cost of the literal
// pull, so the finder reads tokens only around the literals that may join something: it pulls
// the literals, tells from the characters next to each whether anything may join it, and where
// something may, goes back to the last place where the pass stood between two constants and
// reads the tokens from there until that literal's constant has ended. Each place where the
// word resourcestring may stand is read in tokens to the end of its section. A text in which a
// name that a declaration may give a value turns up where it could be a piece is read again
// with every place where const may stand read in tokens too, so that every declaration is
// read as the whole pass reads it; a text in the C-like style is read by the whole pass. Either
// way the constants are those of the whole pass.

#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Scanner.h"
#include "TextBlocks.h"

/// One string constant of a file. Its texts are views: of the TConstants that holds it, or of
/// whatever the one who made it keeps.
struct TConstant {
  /// Index of its first literal among the file's literals, counted from 0 in source order.
  std::size_t FirstLiteral = 0;
  /// How many literals it is made of (at least one); they follow FirstLiteral without a gap.
  std::size_t LiteralCount = 0;
  /// Its text: the values of its pieces joined.
  std::u16string_view Value;
  /// The key of the resourcestring it is the value of, lower case; empty when it is none.
  std::u16string_view ResourceKey;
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
  return Keeps(AChoice, AConstant.ResourceKey);
}

/// The string constants of a file in source order, which hold their texts: a constant takes
/// its entry and its characters, nothing more. The entries are kept in blocks too, so that a
/// list of millions never holds two copies of itself while it grows.
class TConstants {
 public:
  /// Walks the constants in order.
  class TIterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = TConstant;
    using difference_type = std::ptrdiff_t;
    using pointer = const TConstant*;
    using reference = const TConstant&;

    TIterator() = default;
    TIterator(const TConstants* AList, std::size_t AIndex) : FList(AList), FIndex(AIndex) {}
    const TConstant& operator*() const { return (*FList)[FIndex]; }
    const TConstant* operator->() const { return &(*FList)[FIndex]; }
    TIterator& operator++() {
      ++FIndex;
      return *this;
    }
    TIterator operator++(int) {
      TIterator Was = *this;
      ++FIndex;
      return Was;
    }
    bool operator==(const TIterator& AOther) const { return FIndex == AOther.FIndex; }

   private:
    const TConstants* FList = nullptr;
    std::size_t FIndex = 0;
  };

  TConstants() = default;
  /// Takes AOther's constants; AOther is left empty.
  TConstants(TConstants&& AOther) noexcept
      : FBlocks(std::move(AOther.FBlocks)),
        FSize(std::exchange(AOther.FSize, 0)),
        FTexts(std::move(AOther.FTexts)) {
    AOther.FBlocks.clear();
  }
  TConstants& operator=(TConstants&& AOther) noexcept {
    TConstants Taken(std::move(AOther));
    std::swap(FBlocks, Taken.FBlocks);
    std::swap(FSize, Taken.FSize);
    std::swap(FTexts, Taken.FTexts);
    return *this;
  }
  TConstants(const TConstants&) = delete;
  TConstants& operator=(const TConstants&) = delete;

  /// Adds AConstant after the others, with copies of its texts.
  void Add(const TConstant& AConstant) {
    if (FSize == Capacity(FBlocks.size()))
      FBlocks.push_back(std::make_unique<TConstant[]>(BlockEntries(FBlocks.size())));
    TConstant& Added = Entry(FSize++);
    Added = AConstant;
    Added.Value = FTexts.Keep(AConstant.Value);
    Added.ResourceKey = FTexts.Keep(AConstant.ResourceKey);
  }
  /// Keys the last constant by AUnit and AName, joined by a dot (AName alone without a unit).
  void KeyLast(std::u16string_view AUnit, std::u16string_view AName) {
    Entry(FSize - 1).ResourceKey =
        AUnit.empty() ? FTexts.Keep(AName) : FTexts.Keep(FTexts.Keep(AUnit, u"."), AName);
  }
  /// Keeps a copy of AText with the constants' texts, for as long as they are kept.
  std::u16string_view Keep(std::u16string_view AText) { return FTexts.Keep(AText); }
  /// Forgets every constant; the first block's room is kept for the next.
  void Clear() {
    if (FBlocks.size() > 1) FBlocks.resize(1);
    FSize = 0;
    FTexts.Clear();
  }

  std::size_t size() const { return FSize; }
  bool empty() const { return FSize == 0; }
  const TConstant& operator[](std::size_t AIndex) const {
    const std::size_t Block = BlockOf(AIndex);
    return FBlocks[Block][AIndex - Capacity(Block)];
  }
  const TConstant& back() const { return (*this)[FSize - 1]; }
  TIterator begin() const { return {this, 0}; }
  TIterator end() const { return {this, FSize}; }
  /// True when both hold the same constants with the same texts.
  friend bool operator==(const TConstants& ALeft, const TConstants& ARight) {
    return std::equal(ALeft.begin(), ALeft.end(), ARight.begin(), ARight.end());
  }

 private:
  /// The entries of the first block; each further block holds twice the entries of the one
  /// before, up to kLargestBlock (then 32,768 entries, 2 MB), so that a few constants take
  /// little room and millions take few blocks.
  static constexpr std::size_t kFirstBlock = 64;
  static constexpr std::size_t kGrowths = 9;
  static constexpr std::size_t kLargestBlock = kFirstBlock << kGrowths;

  /// The entries of block AIndex.
  static constexpr std::size_t BlockEntries(std::size_t AIndex) {
    return AIndex >= kGrowths ? kLargestBlock : kFirstBlock << AIndex;
  }
  /// The entries of the blocks before block AIndex.
  static constexpr std::size_t Capacity(std::size_t AIndex) {
    return AIndex <= kGrowths ? kFirstBlock * ((std::size_t{1} << AIndex) - 1)
                              : Capacity(kGrowths) + (AIndex - kGrowths) * kLargestBlock;
  }
  /// The block that holds entry AIndex.
  static std::size_t BlockOf(std::size_t AIndex) {
    if (AIndex >= Capacity(kGrowths))
      return kGrowths + (AIndex - Capacity(kGrowths)) / kLargestBlock;
    return static_cast<std::size_t>(std::bit_width(AIndex / kFirstBlock + 1)) - 1;
  }
  TConstant& Entry(std::size_t AIndex) {
    const std::size_t Block = BlockOf(AIndex);
    return FBlocks[Block][AIndex - Capacity(Block)];
  }

  std::vector<std::unique_ptr<TConstant[]>> FBlocks;
  std::size_t FSize = 0;
  TTextBlocks<char16_t> FTexts;
};

/// Appends the character ACode of a character constant to AText, past U+FFFF as its surrogate
/// pair.
void AppendCodePoint(char32_t ACode, std::u16string& AText);

/// Reads the digits of the character constant whose '#' stands at AHash in AText (#13, #$0D,
/// #%1101, #&15): its code in ACode and the offset just past its last digit in AEnd. False
/// when no digit follows or the code is past U+10FFFF.
bool ReadCharCode(std::u16string_view AText, std::size_t AHash, char32_t& ACode, std::size_t& AEnd);

/// The text LineEnding and sLineBreak stand for.
inline constexpr std::u16string_view kLineBreak = u"\n";

/// Finds the string constants of Pascal texts through one reused scanner.
class TConstantFinder {
 public:
  /// The constants of AText in source order. ADefaultUnit names the unit for the keys of a
  /// text without a unit, program or library heading (an include file, say); when it is empty
  /// too, such a key is the identifier alone.
  TConstants Find(const std::u16string& AText, std::u16string_view ADefaultUnit = {});

 private:
  TScanner FScanner;
};

/// The literals of a text in source order, as a search for its constants met them (each one's
/// text, where its opening and closing quotes stand), and the literal left open at its end: so
/// that a reader can write their records without pulling them from the text again. The texts
/// are kept one after another in one string. A list may be given a limit: once what it holds
/// would pass it (a file made of little but literals, say), it holds nothing more and says it
/// overflowed, and the reader pulls the literals from the text instead.
class TLiteralList {
 public:
  /// One literal.
  struct TEntry {
    std::size_t TextStart = 0;
    std::size_t TextLength = 0;
    std::int64_t Line = 0;
    std::int64_t Col = 0;
    std::int64_t EndLine = 0;
    std::int64_t EndCol = 0;
  };

  /// Forgets every literal, keeping the room and the limit.
  void Clear() {
    FTexts.clear();
    FEntries.clear();
    FOverflowed = false;
    Open = {};
    OpenEnd = {};
  }
  /// Sets the most bytes the list's entries and texts may take.
  void SetLimit(std::size_t ABytes) { FLimit = ABytes; }
  /// Adds the closed literal AToken, whose closing quote is at AEnd.
  void Add(const TToken& AToken, TTextPosition AEnd) {
    if (FOverflowed) return;
    if ((FEntries.size() + 1) * sizeof(TEntry) + (FTexts.size() + AToken.Text.size()) * 2 >
        FLimit) {
      FOverflowed = true;
      FTexts.clear();
      FEntries.clear();
      return;
    }
    FEntries.push_back(
        {FTexts.size(), AToken.Text.size(), AToken.Line, AToken.Col, AEnd.Line, AEnd.Col});
    FTexts += AToken.Text;
  }
  /// True when the literals took more than the limit, and the list holds none of them.
  bool Overflowed() const { return FOverflowed; }
  /// How many closed literals there are.
  std::size_t Size() const { return FEntries.size(); }
  /// The closed literal AIndex.
  const TEntry& operator[](std::size_t AIndex) const { return FEntries[AIndex]; }
  /// The text of AEntry.
  std::u16string_view Text(const TEntry& AEntry) const {
    return std::u16string_view(FTexts).substr(AEntry.TextStart, AEntry.TextLength);
  }

  /// The literal left open at the end of the text (ttNone when there is none), and where its
  /// closing quote would stand.
  TToken Open;
  TTextPosition OpenEnd;

 private:
  std::u16string FTexts;
  std::vector<TEntry> FEntries;
  std::size_t FLimit = SIZE_MAX;
  bool FOverflowed = false;
};

/// Which constants a search lists.
enum class TListedConstants {
  lcAll,     ///< every one
  lcJoined,  ///< all but literals that are constants of their own and no resourcestring
};

/// The constants of the text loaded into AScanner (see TConstantFinder::Find), read from its
/// start; AScanner is left at the start of the text again, which it keeps without a copy. With
/// lcJoined, a literal missing from the list is a constant of its own, its value its text.
/// Given ALiterals, the search fills it with the text's literals.
TConstants FindConstantsIn(TScanner& AScanner, std::u16string_view ADefaultUnit = {},
                           TListedConstants AList = TListedConstants::lcAll,
                           TLiteralList* ALiterals = nullptr);

/// The constants of AText (see TConstantFinder::Find).
TConstants FindConstants(const std::u16string& AText, std::u16string_view ADefaultUnit = {});
