// ScannerStates: the states of the scanner's machine, private to the scanner (Scanner.cpp alone
// includes it). Each state is one small final class whose Scan takes one character, after
// passing over the run of characters before it on which the state would only stay (inside a
// comment or a literal); its work is done by its class's Step, which reads through a cursor
// (TScanner::TCursor), so that the engine can run many Steps of one state on a single cursor.
// What the states do, character by character, is what a token is.

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "Directive.h"
#include "PascalChars.h"
#include "Prefilter.h"
#include "Scanner.h"

// A function the compiler must keep out of line; see RunState. And one it must inline: a change
// of state inside a state's loop, which left to itself the compiler may make a call that takes
// the cursor's address and so keeps its counters out of registers for the whole loop.
#if defined(_MSC_VER)
#define QUARRIN_NOINLINE __declspec(noinline)
#define QUARRIN_INLINE __forceinline
#else
#define QUARRIN_NOINLINE [[gnu::noinline]]
#define QUARRIN_INLINE [[gnu::always_inline]] inline
#endif

namespace scanner_detail {

// Character classes as bit flags; only ASCII code values ever belong to a class. The digits and
// the identifier's characters are those of PascalChars.h, read into one table so that the
// states test a character with one look-up.
constexpr std::uint8_t kSpecial = 1;
constexpr std::uint8_t kDigit = 2;
constexpr std::uint8_t kIdentStart = 4;  // letter or underscore

constexpr std::array<std::uint8_t, 128> MakeCharClasses() {
  std::array<std::uint8_t, 128> Classes{};
  for (char16_t Ch : SpecialChars)
    Classes[Ch] |= kSpecial;
  for (char16_t Ch = 0; Ch < Classes.size(); ++Ch) {
    if (IsDecimalDigit(Ch)) Classes[Ch] |= kDigit;
    if (IsIdentifierStart(Ch)) Classes[Ch] |= kIdentStart;
  }
  return Classes;
}

constexpr std::array<std::uint8_t, 128> kCharClasses = MakeCharClasses();

// Capacity given up front to the token's text and every state's buffer. Beyond the short-string
// size, all of them live on the heap, so handing a buffer over to the token is an exchange of
// pointers, and clearing one keeps its storage.
constexpr std::size_t kTextReserve = 64;

constexpr bool HasClass(char16_t ACh, std::uint8_t AClass) {
  return ACh < kCharClasses.size() && (kCharClasses[ACh] & AClass) != 0;
}

constexpr bool IsSpecial(char16_t ACh) {
  return HasClass(ACh, kSpecial);
}
constexpr bool IsDigit(char16_t ACh) {
  return HasClass(ACh, kDigit);
}
constexpr bool IsIdentStart(char16_t ACh) {
  return HasClass(ACh, kIdentStart);
}
constexpr bool IsIdentChar(char16_t ACh) {
  return HasClass(ACh, kDigit | kIdentStart);
}

// The stops of a search, derived from a rule AStops(ACh, ANext) over a character and the one after
// it (NUL standing for the end of the text): a character that stops whatever follows it is looked
// for alone, and one that stops only before certain characters as a pair with each of them. The
// character after is tried over ASCII, which is all a pair can hold; a set that TUnitSet cannot
// hold, or whose pair ends at the end of the text, stops the build.
template <class AStopRule>
constexpr TUnitSet StopsWhere(AStopRule AStops) {
  char16_t Units[TUnitSet::kMaxUnits] = {};
  std::size_t UnitCount = 0;
  char16_t Pairs[3 * TUnitSet::kMaxPairs] = {};
  std::size_t PairsSize = 0;
  for (char16_t Ch = 0; Ch < 128; ++Ch) {
    bool Stops[128] = {};
    std::size_t Stopping = 0;
    for (char16_t Next = 0; Next < 128; ++Next)
      Stopping += Stops[Next] = AStops(Ch, Next);
    if (Stopping == 0) continue;
    if (Ch == u'\0') throw "a set holds no NUL";
    if (Stopping == 128) {
      if (UnitCount == TUnitSet::kMaxUnits) throw "more single units than a set holds";
      Units[UnitCount++] = Ch;
      continue;
    }
    for (char16_t Next = 0; Next < 128; ++Next) {
      if (!Stops[Next]) continue;
      if (Next == u'\0') throw "a pair is never found at the end of the text";
      if (PairsSize + (PairsSize != 0 ? 3 : 2) > std::size(Pairs))
        throw "more pairs than a set holds";
      if (PairsSize != 0) Pairs[PairsSize++] = u' ';
      Pairs[PairsSize++] = Ch;
      Pairs[PairsSize++] = Next;
    }
  }
  if (UnitCount == 0) throw "a set holds at least one single unit";
  return TUnitSet(std::u16string_view(Units, UnitCount), std::u16string_view(Pairs, PairsSize));
}

}  // namespace scanner_detail

// ---------------------------------------------------------------------------------------------
// Reading

inline std::int64_t TScanner::Col() const {
  return FIndex - FLineStart;
}

inline char16_t TScanner::CurrentChar() const {
  if (FIndex == 0 || IsEOF()) return u'\0';
  return FText[FIndex - 1];
}

inline char16_t TScanner::CharAfterCurrent() const {
  if (static_cast<std::size_t>(FIndex) >= FText.size()) return u'\0';
  return FText[static_cast<std::size_t>(FIndex)];
}

/// The reading position while the engine drives a state: copies of the scanner's counters that
/// the compiler keeps in registers from one character to the next. They are written back before
/// a state is entered (entry actions read the scanner) and when the run ends.
class TScanner::TCursor {
 public:
  explicit TCursor(TScanner& AScanner)
      : S(AScanner),
        FText(AScanner.FText.data()),
        FSize(AScanner.FText.size()),
        FIndex(static_cast<std::size_t>(AScanner.FIndex)),
        FLine(AScanner.FLine),
        FLineStart(AScanner.FLineStart),
        FVectorSearch(AScanner.FVectorSearch) {}

  /// The scanner, for its style, its state objects and its token.
  TScanner& S;

  /// Reads the next character and advances line and column; NUL past the end of the text.
  char16_t NextChar() {
    ++FIndex;
    if (IsEOF()) return u'\0';  // the one NUL that completes whatever is pending at the end
    const char16_t Ch = FText[FIndex - 1];
    if (IsLineBreak(Ch)) [[unlikely]] {
      FLine += EndsLine(UnitBefore(FIndex - 1), Ch);
      FLineStart = static_cast<std::int64_t>(FIndex);
    }
    return Ch;
  }
  /// Passes over the characters up to the next one in AStops, or up to the end of the text, as if
  /// they had been read one by one, line ends included; the next NextChar reads the character
  /// found.
  void SkipTo(const TUnitSet& AStops) {
    if (FIndex >= FSize) return;
    const char16_t* From = FText + FIndex;
    const char16_t* To = FText + FSize;
    const char16_t Before = UnitBefore(FIndex);
    const TFound Found = FVectorSearch ? FindFirstOfVector(From, To, AStops, Before)
                                       : FindFirstOfPlain(From, To, AStops, Before);
    if (Found.LastLineEnd != nullptr) {
      FLine += static_cast<std::int64_t>(Found.Lines);
      FLineStart = static_cast<std::int64_t>(Found.LastLineEnd + 1 - FText);
    }
    FIndex = static_cast<std::size_t>(Found.At - FText);
  }
  /// The character read last, or NUL before the first read and past the end.
  char16_t CurrentChar() const { return FIndex == 0 || IsEOF() ? u'\0' : FText[FIndex - 1]; }
  /// The character after the one read last, without reading it; NUL at the end of the text.
  char16_t PeekChar() const { return FIndex < FSize ? FText[FIndex] : u'\0'; }
  /// Line of the character read last.
  std::int64_t Line() const { return FLine; }
  /// Column of the character read last; 0 before a line's first character. The column is not
  /// counted per character: it is the index minus the index of the last line end.
  std::int64_t Col() const { return static_cast<std::int64_t>(FIndex) - FLineStart; }
  /// True once the end of the text has been read.
  bool IsEOF() const { return FIndex > FSize; }
  /// True once the state has recorded a token or handed over to another state.
  bool HandedOver() const { return FHandedOver; }
  /// Number of characters read so far: the index of the character after the one read last.
  std::size_t Index() const { return FIndex; }
  /// The characters of the text from index AStart up to, not including, the one read last.
  std::u16string_view ReadSince(std::size_t AStart) const {
    return std::u16string_view(FText + AStart, FIndex - 1 - AStart);
  }
  /// The characters read since the index AStart, the one read last included.
  std::u16string_view ReadFrom(std::size_t AStart) const {
    return std::u16string_view(FText + AStart, FIndex - AStart);
  }
  /// The characters of the text from index AStart up to, not including, index AEnd.
  std::u16string_view Between(std::size_t AStart, std::size_t AEnd) const {
    return std::u16string_view(FText + AStart, AEnd - AStart);
  }

  /// Makes ANew the current state as the scanner's SetState does.
  template <class AStateClass>
  QUARRIN_INLINE void SetState(AStateClass* ANew) {
    Store();
    S.SetState(ANew);
    FHandedOver = true;
  }
  /// Makes the state object of AKind the current state, as SetState does, for AKind one of the
  /// states that the step of AFrom hands over to (TStates::LeadsTo): only theirs are named, so
  /// that the step's dispatch stays as small as one written out.
  template <class AFrom>
  void SetStateOfKind(TStateKind AKind);
  /// Records a token as the scanner's SetToken does.
  template <class AText>
  void SetToken(std::int64_t ALine, std::int64_t ACol, TTokenType ATokenType, AText&& AValue) {
    S.SetToken(ALine, ACol, ATokenType, std::forward<AText>(AValue));
    FHandedOver = true;
  }
  /// Writes the position back to the scanner.
  void Store() const {
    S.FIndex = static_cast<std::int64_t>(FIndex);
    S.FLine = FLine;
    S.FLineStart = FLineStart;
  }

 private:
  /// The unit of the text before the one at AIndex; NUL at the start of the text.
  char16_t UnitBefore(std::size_t AIndex) const { return AIndex == 0 ? u'\0' : FText[AIndex - 1]; }

  const char16_t* FText;
  std::size_t FSize;
  std::size_t FIndex;
  std::int64_t FLine;
  std::int64_t FLineStart;
  bool FVectorSearch;
  bool FHandedOver = false;
};

// ---------------------------------------------------------------------------------------------
// States
//
// A state that passes over runs holds the characters its runs stop at as a constant beside its
// step; the line ends in a run are counted as it is passed over.

enum class TScanner::TStateKind : std::uint8_t {
#define QUARRIN_SCANNER_STATE_KIND(AName) AName,
  QUARRIN_SCANNER_STATES(QUARRIN_SCANNER_STATE_KIND)
#undef QUARRIN_SCANNER_STATE_KIND
};

/// Base of all states: the entry position, the text collected so far and the owning scanner.
/// Each state's Scan takes one character; its work is done by its class's Step, which reads
/// through a cursor, so that the engine can run many Steps of one state on a single cursor.
class TScanner::TState {
 public:
  /// Creates a state working for AScanner, which it does not own.
  explicit TState(TScanner* AScanner) : FScanner(AScanner) {
    FBuffer.reserve(scanner_detail::kTextReserve);
  }
  /// Frees the state.
  virtual ~TState() = default;

  TState(const TState&) = delete;
  TState& operator=(const TState&) = delete;

  /// Runs right after this state became current; AOld is the state that was left.
  virtual void ActionIn(TState* AOld);
  /// Takes one character and acts on it.
  virtual void Scan() = 0;

  /// True for a state inside a literal or a comment, whose characters are no tokens of the code;
  /// a state class that is one says so.
  static constexpr bool kLiteralOrComment = false;

 protected:
  /// Handles ACh the way it is handled between tokens; returns true if it switched state.
  static bool BeginToken(TCursor& C, char16_t ACh);
  /// Ends a brace or parenthesis comment whose text lies between the indices ABodyStart and
  /// ABodyEnd: a mode directive among them switches the nesting of the comments after it.
  static void EndComment(TCursor& C, std::size_t ABodyStart, std::size_t ABodyEnd);
  /// Switches the nesting of AScanner's comments as the directive whose text is ABody says.
  static void ReadDirective(TScanner& AScanner, std::u16string_view ABody);

  /// Line saved on entry.
  std::int64_t FLine = 0;
  /// Column saved on entry.
  std::int64_t FCol = 0;
  /// Text collected so far by the string state; numbers and identifiers are taken from the text.
  std::u16string FBuffer;
  /// The scanner this state works for.
  TScanner* FScanner;
};

// A change of state. The new state's static type is known at every call, and every state class
// is final, so the entry action is called directly rather than through the vtable.
template <class AStateClass>
void TScanner::SetState(AStateClass* ANew) {
  TState* Old = FState;
  FState = ANew;
  FStateKind = AStateClass::Kind;
  ANew->ActionIn(Old);
}

/// The base of the state class AStateClass, whose TStateKind is AKind: its Scan is one Step on a
/// cursor made for it.
template <class AStateClass, auto AKind>
class TScanner::TStateOf : public TState {
 public:
  using TState::TState;
  static constexpr TStateKind Kind = AKind;
  void Scan() final {
    TCursor Cursor(*FScanner);
    static_cast<AStateClass*>(this)->Step(Cursor);
    Cursor.Store();
  }
};

/// Between tokens; the state after SetText.
class TScanner::TStateNormal final : public TStateOf<TStateNormal, TStateKind::Normal> {
 public:
  using TStateOf::TStateOf;
  void Step(TCursor& C);

  /// What a character does where a token may begin: the kind of the state it leads to, Normal
  /// when it begins nothing, or kStandsAlone when it is a token of its own. One byte, so that the
  /// common case, a character that begins nothing, is one test.
  using TBegin = TStateKind;
#define QUARRIN_SCANNER_STATE_COUNT(AName) +1
  static constexpr TBegin kStandsAlone =
      static_cast<TStateKind>(0 QUARRIN_SCANNER_STATES(QUARRIN_SCANNER_STATE_COUNT));
#undef QUARRIN_SCANNER_STATE_COUNT
  /// TBegin of ACh, an ASCII character, in Pascal style (APascal) or the C-like style.
  static constexpr TBegin BeginOf(char16_t ACh, bool APascal);
  /// BeginOf for every ASCII character, one table per style (C-like first), so that the state
  /// between tokens decides with one look-up.
  static const std::array<std::array<TBegin, 128>, 2> kBeginTables;
  /// True when ACh, read between tokens with ANext after it (NUL at the end of the text), leads
  /// to a literal or a comment rather than to a token of its own, a number, an identifier or
  /// nothing: read off the tables above and the steps of the states they lead to.
  static constexpr bool LeadsToLiteralOrComment(char16_t ACh, char16_t ANext, bool APascal);
  /// Where the literal pull's jump between tokens stops, in each style: the characters and pairs
  /// for which LeadsToLiteralOrComment holds.
  static const TUnitSet kPascalCandidates;
  static const TUnitSet kCLikeCandidates;
  /// The candidates of Pascal style (APascal) or the C-like style.
  static constexpr const TUnitSet& CandidatesOf(bool APascal);
  /// Passes over everything up to the next candidate and handles that character; the literal
  /// pull's step between tokens (see TScanner::SkipToCandidate).
  void JumpToCandidate(TCursor& C);
};

constexpr TScanner::TStateNormal::TBegin TScanner::TStateNormal::BeginOf(char16_t ACh,
                                                                         bool APascal) {
  // In Pascal style a left parenthesis may open a comment; elsewhere it is special.
  if (ACh == u'(' && APascal) return TStateKind::Paren;
  // The quote that does not delimit literals, and in C-like style the left brace, stand alone.
  if (scanner_detail::IsSpecial(ACh) || (ACh == u'"' && APascal) ||
      ((ACh == u'\'' || ACh == u'{') && !APascal))
    return kStandsAlone;
  if (ACh == u'"' || ACh == u'\'') return TStateKind::StringBegin;
  if (ACh == u'/') return TStateKind::Slash;
  if (ACh == u'{') return TStateKind::BraceComment;
  if (scanner_detail::IsDigit(ACh)) return TStateKind::Number;
  if (scanner_detail::IsIdentStart(ACh)) return TStateKind::Identifier;
  return TStateKind::Normal;
}

constexpr std::array<std::array<TScanner::TStateNormal::TBegin, 128>, 2>
    TScanner::TStateNormal::kBeginTables = [] {
      std::array<std::array<TBegin, 128>, 2> Tables{};
      for (char16_t Ch = 0; Ch < 128; ++Ch) {
        Tables[0][Ch] = BeginOf(Ch, false);
        Tables[1][Ch] = BeginOf(Ch, true);
      }
      return Tables;
    }();

/// The character that ended the previous token (a number, an identifier, a lone slash or
/// parenthesis, a Pascal literal) is still to be handled: handles it as between tokens without
/// reading a new one.
class TScanner::TStatePushed final : public TStateOf<TStatePushed, TStateKind::Pushed> {
 public:
  using TStateOf::TStateOf;
  void Step(TCursor& C);
};

/// A slash has been read: a comment opener or a lone slash.
class TScanner::TStateSlash final : public TStateOf<TStateSlash, TStateKind::Slash> {
 public:
  using TStateOf::TStateOf;
  void Step(TCursor& C);
  /// The state that ANext, read after the slash, leads to: a comment, or Pushed after a lone
  /// slash, whose token is recorded and ANext handled as between tokens.
  static constexpr TStateKind After(char16_t ANext) {
    if (ANext == u'*') return TStateKind::SlashAsteriskComment;
    if (ANext == u'/') return TStateKind::SlashComment;
    return TStateKind::Pushed;
  }
};

/// A left parenthesis has been read in Pascal style: a comment opener or a lone parenthesis.
class TScanner::TStateParen final : public TStateOf<TStateParen, TStateKind::Paren> {
 public:
  using TStateOf::TStateOf;
  void Step(TCursor& C);
  /// The state that ANext, read after the parenthesis, leads to: a comment, or Pushed after a
  /// lone parenthesis, whose token is recorded and ANext handled as between tokens.
  static constexpr TStateKind After(char16_t ANext) {
    return ANext == u'*' ? TStateKind::ParenAsteriskComment : TStateKind::Pushed;
  }
};

/// Inside a comment opened by two slashes, which runs to the end of the line.
class TScanner::TStateSlashComment final
    : public TStateOf<TStateSlashComment, TStateKind::SlashComment> {
 public:
  using TStateOf::TStateOf;
  void Step(TCursor& C);
  static constexpr bool kLiteralOrComment = true;
  /// The comment's runs stop where a line may end.
  static constexpr TUnitSet kStops =
      scanner_detail::StopsWhere([](char16_t ACh, char16_t) { return IsLineBreak(ACh); });
};

/// Inside a comment opened by a left brace, which runs to the next right brace; while comments
/// nest, a left brace inside opens a level that its right brace closes, and the comment ends
/// where the levels do.
class TScanner::TStateBraceComment final
    : public TStateOf<TStateBraceComment, TStateKind::BraceComment> {
 public:
  using TStateOf::TStateOf;
  /// Begins a comment: its text begins after the brace just read, at the first level.
  void ActionIn(TState* AOld) override;
  void Step(TCursor& C);
  static constexpr bool kLiteralOrComment = true;
  static constexpr TUnitSet kStops{u"}"};
  static constexpr TUnitSet kNestingStops{u"{}"};

 private:
  /// Index in the text of the comment's first character after the brace.
  std::size_t FBodyStart = 0;
  /// Levels open inside the comment's own.
  std::size_t FDepth = 0;
};

/// Inside a comment opened by a slash and an asterisk, which runs to the next asterisk-slash.
class TScanner::TStateSlashAsteriskComment final
    : public TStateOf<TStateSlashAsteriskComment, TStateKind::SlashAsteriskComment> {
 public:
  using TStateOf::TStateOf;
  void Step(TCursor& C);
  static constexpr bool kLiteralOrComment = true;
  static constexpr TUnitSet kStops{u"*"};
};

/// An asterisk has been read inside a slash-asterisk comment.
class TScanner::TStateAsteriskInComment final
    : public TStateOf<TStateAsteriskInComment, TStateKind::AsteriskInComment> {
 public:
  using TStateOf::TStateOf;
  void Step(TCursor& C);
  static constexpr bool kLiteralOrComment = true;
};

/// Inside a comment opened by a left parenthesis and an asterisk in Pascal style, which runs to
/// the first asterisk-parenthesis after the opening pair. While comments nest, a
/// parenthesis-asterisk inside opens a level that an asterisk-parenthesis closes, and the comment
/// ends where the levels do. As the compiler reads them, an asterisk-parenthesis always closes a
/// level, even where its asterisk is the second unit of an opener (so "(*)" inside a comment
/// closes one).
class TScanner::TStateParenAsteriskComment final
    : public TStateOf<TStateParenAsteriskComment, TStateKind::ParenAsteriskComment> {
 public:
  using TStateOf::TStateOf;
  /// Begins a comment after its opening pair, or goes on after an asterisk inside.
  void ActionIn(TState* AOld) override;
  void Step(TCursor& C);
  static constexpr bool kLiteralOrComment = true;
  static constexpr TUnitSet kStops{u"*"};
  static constexpr TUnitSet kNestingStops{u"*", u"(*"};
  /// While comments nest: true, having read the asterisk, when ACh, read last, is a left
  /// parenthesis that an asterisk follows.
  static bool TakeOpener(TCursor& C, char16_t ACh);
  /// An opener inside the comment has been read and not taken back as a closer.
  void Deepen() { ++FDepth; }
  /// An asterisk-parenthesis has been read: closes a level, or the comment with the last one.
  void CloseLevel(TCursor& C);

 private:
  /// Index in the text of the comment's first character after the opening pair.
  std::size_t FBodyStart = 0;
  /// Levels open inside the comment's own.
  std::size_t FDepth = 0;
};

/// An asterisk has been read inside a parenthesis-asterisk comment.
class TScanner::TStateAsteriskInParenComment final
    : public TStateOf<TStateAsteriskInParenComment, TStateKind::AsteriskInParenComment> {
 public:
  using TStateOf::TStateOf;
  void Step(TCursor& C);
  static constexpr bool kLiteralOrComment = true;
  /// Set by the state that enters this one: the asterisk is the second unit of an opener inside
  /// the comment, which opens a level unless a parenthesis follows and makes it a closer.
  bool FOpens = false;
};

/// Inside a string literal, from its opening quote on.
class TScanner::TStateStringBegin final
    : public TStateOf<TStateStringBegin, TStateKind::StringBegin> {
 public:
  using TStateOf::TStateOf;
  /// Starts a new literal, or appends the character that continued the current one.
  void ActionIn(TState* AOld) override;
  void Step(TCursor& C);
  static constexpr bool kLiteralOrComment = true;
  /// A run inside a literal stops at its closing quote, and in the C-like style also at the
  /// backslash, which escapes there.
  static constexpr TUnitSet kPascalStops{u"'"};
  static constexpr TUnitSet kCLikeStops{u"\"\\"};
  /// Records the literal collected so far as a token at its opening quote.
  void RecordLiteral(TCursor& C);
  /// The literal collected so far as a token at its opening quote, without its last unit.
  TToken Collected() const {
    return {FLine, FCol, ttString, FBuffer.substr(0, FBuffer.empty() ? 0 : FBuffer.size() - 1)};
  }
  /// Collected, the text moved out of the state, which is left with none.
  TToken TakeCollected() {
    if (!FBuffer.empty()) FBuffer.pop_back();
    TToken Token{FLine, FCol, ttString, std::move(FBuffer)};
    FBuffer.clear();
    return Token;
  }
  /// The offset of the opening quote of the literal begun last.
  std::size_t Start() const { return FStart; }

 private:
  std::size_t FStart = 0;
};

/// A backslash has been read inside a string literal in the C-like style.
class TScanner::TStateStringEscape final
    : public TStateOf<TStateStringEscape, TStateKind::StringEscape> {
 public:
  using TStateOf::TStateOf;
  void Step(TCursor& C);
  static constexpr bool kLiteralOrComment = true;
};

/// An apostrophe has been read inside a Pascal literal: either its end or half of a doubled one.
class TScanner::TStateStringApostrophe final
    : public TStateOf<TStateStringApostrophe, TStateKind::StringApostrophe> {
 public:
  using TStateOf::TStateOf;
  void Step(TCursor& C);
  static constexpr bool kLiteralOrComment = true;
};

/// Inside a number: decimal digits with at most one period.
class TScanner::TStateNumber final : public TStateOf<TStateNumber, TStateKind::Number> {
 public:
  using TStateOf::TStateOf;
  /// Starts the number with the digit just read.
  void ActionIn(TState* AOld) override;
  void Step(TCursor& C);

 private:
  /// Index in the text of the number's first digit.
  std::size_t FStart = 0;
  /// True once the number has taken its period.
  bool FHasDot = false;
};

/// Inside an identifier: a letter or underscore, then letters, digits and underscores.
class TScanner::TStateIdentifier final : public TStateOf<TStateIdentifier, TStateKind::Identifier> {
 public:
  using TStateOf::TStateOf;
  /// Starts the identifier with the character just read.
  void ActionIn(TState* AOld) override;
  void Step(TCursor& C);

 private:
  /// Index in the text of the identifier's first character.
  std::size_t FStart = 0;
};

/// One object of every state class. A state goes to another by handing over to the scanner's
/// object of that class.
struct TScanner::TStates {
  explicit TStates(TScanner* AScanner) : Scanner(AScanner) {}

  TScanner* Scanner;
#define QUARRIN_SCANNER_STATE_OBJECT(AName) TState##AName AName{Scanner};
  QUARRIN_SCANNER_STATES(QUARRIN_SCANNER_STATE_OBJECT)
#undef QUARRIN_SCANNER_STATE_OBJECT

  /// After for the state class AStateClass, whose kind is AKind.
  template <class AStateClass>
  static constexpr TStateKind AfterOf(TStateKind AKind, char16_t ANext) {
    if constexpr (requires { AStateClass::After(ANext); }) {
      return AStateClass::After(ANext);
    } else {
      return AKind;
    }
  }
  /// The state that the state of AKind leads to once ANext is read after its first character:
  /// what a state that decides on the character after its own (a possible comment opener) says,
  /// and AKind itself for every other.
  static constexpr TStateKind After(TStateKind AKind, char16_t ANext) {
    switch (AKind) {
#define QUARRIN_SCANNER_STATE_AFTER(AName) \
  case TStateKind::AName:                  \
    return AfterOf<TState##AName>(AKind, ANext);
      QUARRIN_SCANNER_STATES(QUARRIN_SCANNER_STATE_AFTER)
#undef QUARRIN_SCANNER_STATE_AFTER
    }
    return AKind;
  }
  /// True when the step of AFrom can hand over to the state of AKind: for the state between
  /// tokens a state of its table, for an opener one that its After gives.
  template <class AFrom>
  static constexpr bool LeadsTo(TStateKind AKind) {
    for (char16_t Ch = 0; Ch < 128; ++Ch) {
      if constexpr (std::is_same_v<AFrom, TStateNormal>) {
        for (const auto& Table : TStateNormal::kBeginTables)
          if (Table[Ch] == AKind) return true;
      } else if (AFrom::After(Ch) == AKind) {
        return true;
      }
    }
    return false;
  }
  /// True when the state of AKind is inside a literal or a comment.
  static constexpr bool IsLiteralOrComment(TStateKind AKind) {
    switch (AKind) {
#define QUARRIN_SCANNER_STATE_HOLDS(AName) \
  case TStateKind::AName:                  \
    return TState##AName::kLiteralOrComment;
      QUARRIN_SCANNER_STATES(QUARRIN_SCANNER_STATE_HOLDS)
#undef QUARRIN_SCANNER_STATE_HOLDS
    }
    return false;
  }
};

template <class AFrom>
inline void TScanner::TCursor::SetStateOfKind(TStateKind AKind) {
  TStates& States = *S.FStates;
  switch (AKind) {
#define QUARRIN_SCANNER_STATE_SET(AName)                                               \
  case TStateKind::AName:                                                              \
    if constexpr (TStates::LeadsTo<AFrom>(TStateKind::AName)) SetState(&States.AName); \
    break;
    QUARRIN_SCANNER_STATES(QUARRIN_SCANNER_STATE_SET)
#undef QUARRIN_SCANNER_STATE_SET
  }
}

constexpr bool TScanner::TStateNormal::LeadsToLiteralOrComment(char16_t ACh, char16_t ANext,
                                                               bool APascal) {
  if (ACh >= 128) return false;
  const TBegin What = kBeginTables[APascal][ACh];
  if (What == TStateKind::Normal || What == kStandsAlone) return false;
  return TStates::IsLiteralOrComment(TStates::After(What, ANext));
}

// A character that leads to a literal or a comment whatever follows it is looked for alone, and
// one that does only before certain characters as a pair with each of them. So a comment opener
// of two characters is a pair, and the jump passes over the lone slashes and parentheses of the
// code (every call and declaration has one).
constexpr TUnitSet TScanner::TStateNormal::kCLikeCandidates = scanner_detail::StopsWhere(
    [](char16_t ACh, char16_t ANext) { return LeadsToLiteralOrComment(ACh, ANext, false); });
constexpr TUnitSet TScanner::TStateNormal::kPascalCandidates = scanner_detail::StopsWhere(
    [](char16_t ACh, char16_t ANext) { return LeadsToLiteralOrComment(ACh, ANext, true); });

constexpr const TUnitSet& TScanner::TStateNormal::CandidatesOf(bool APascal) {
  return APascal ? kPascalCandidates : kCLikeCandidates;
}

inline void TScanner::TState::ActionIn(TState* /*AOld*/) {
  FLine = FScanner->FLine;
  FCol = FScanner->Col();
}

inline bool TScanner::TState::BeginToken(TCursor& C, char16_t ACh) {
  const TStateNormal::TBegin What =
      ACh < 128 ? TStateNormal::kBeginTables[C.S.FPascalStyle][ACh] : TStateKind::Normal;
  if (What == TStateKind::Normal) [[likely]]
    return false;  // white space, mostly, tested apart from the rest
  if (What == TStateNormal::kStandsAlone) {
    C.SetToken(C.Line(), C.Col(), ttSpecialChar, ACh);
    return false;
  }
  C.SetStateOfKind<TStateNormal>(What);
  return true;
}

inline void TScanner::TState::EndComment(TCursor& C, std::size_t ABodyStart, std::size_t ABodyEnd) {
  // A directive is rare: only a comment whose text begins with a dollar sign is read again, out
  // of line.
  const std::u16string_view Body = C.Between(ABodyStart, ABodyEnd);
  if (Body.starts_with(u'$')) [[unlikely]]
    ReadDirective(C.S, Body);
  C.SetState(&C.S.FStates->Normal);
}

QUARRIN_NOINLINE void TScanner::TState::ReadDirective(TScanner& AScanner,
                                                      std::u16string_view ABody) {
  AScanner.FNestedComments = NestingAfterComment(ABody, AScanner.FNestedComments);
}

inline void TScanner::TStateNormal::Step(TCursor& C) {
  BeginToken(C, C.NextChar());
}

inline void TScanner::TStateNormal::JumpToCandidate(TCursor& C) {
  C.SkipTo(CandidatesOf(C.S.FPascalStyle));
  const char16_t Ch = C.NextChar();
  if (!C.IsEOF()) BeginToken(C, Ch);
}

inline void TScanner::TStatePushed::Step(TCursor& C) {
  if (!BeginToken(C, C.CurrentChar())) C.SetState(&C.S.FStates->Normal);
}

inline void TScanner::TStateSlash::Step(TCursor& C) {
  const TStateKind Next = After(C.NextChar());
  // A lone slash; the character after it may begin the next token.
  if (Next == TStateKind::Pushed) C.SetToken(FLine, FCol, ttSpecialChar, u'/');
  C.SetStateOfKind<TStateSlash>(Next);
}

inline void TScanner::TStateParen::Step(TCursor& C) {
  const TStateKind Next = After(C.NextChar());
  // A lone parenthesis; the character after it may begin the next token.
  if (Next == TStateKind::Pushed) C.SetToken(FLine, FCol, ttSpecialChar, u'(');
  C.SetStateOfKind<TStateParen>(Next);
}

inline void TScanner::TStateSlashComment::Step(TCursor& C) {
  C.SkipTo(kStops);
  if (IsLineBreak(C.NextChar())) C.SetState(&C.S.FStates->Normal);
}

inline void TScanner::TStateBraceComment::ActionIn(TState* AOld) {
  TState::ActionIn(AOld);
  FBodyStart = static_cast<std::size_t>(FScanner->FIndex);
  FDepth = 0;
}

inline void TScanner::TStateBraceComment::Step(TCursor& C) {
  // Each search is given its set as a constant, which the plain loop folds into its tests.
  const bool Nesting = C.S.FNestedComments;
  if (Nesting) {
    C.SkipTo(kNestingStops);
  } else {
    C.SkipTo(kStops);
  }
  const char16_t Ch = C.NextChar();
  if (Ch == u'}') {
    if (FDepth == 0) {
      EndComment(C, FBodyStart, C.Index() - 1);
    } else {
      --FDepth;
    }
  } else if (Ch == u'{' && Nesting) {
    ++FDepth;
  }
}

inline void TScanner::TStateSlashAsteriskComment::Step(TCursor& C) {
  C.SkipTo(kStops);
  if (C.NextChar() == u'*') C.SetState(&C.S.FStates->AsteriskInComment);
}

inline void TScanner::TStateAsteriskInComment::Step(TCursor& C) {
  TStates& States = *C.S.FStates;
  const char16_t Ch = C.NextChar();
  if (Ch == u'/') {
    C.SetState(&States.Normal);
  } else if (Ch != u'*') {
    // A further asterisk stays here, so any run of asterisks followed by a slash closes.
    C.SetState(&States.SlashAsteriskComment);
  }
}

inline void TScanner::TStateParenAsteriskComment::ActionIn(TState* AOld) {
  TState::ActionIn(AOld);
  if (AOld == &FScanner->FStates->AsteriskInParenComment) return;
  FBodyStart = static_cast<std::size_t>(FScanner->FIndex);
  FDepth = 0;
}

inline bool TScanner::TStateParenAsteriskComment::TakeOpener(TCursor& C, char16_t ACh) {
  if (ACh != u'(' || C.PeekChar() != u'*') return false;
  C.NextChar();
  return true;
}

inline void TScanner::TStateParenAsteriskComment::Step(TCursor& C) {
  TScanner& S = C.S;
  const bool Nesting = S.FNestedComments;
  if (Nesting) {
    C.SkipTo(kNestingStops);
  } else {
    C.SkipTo(kStops);
  }
  const char16_t Ch = C.NextChar();
  if (Ch == u'*' || (Nesting && TakeOpener(C, Ch))) {
    S.FStates->AsteriskInParenComment.FOpens = Ch == u'(';
    C.SetState(&S.FStates->AsteriskInParenComment);
  }
}

inline void TScanner::TStateParenAsteriskComment::CloseLevel(TCursor& C) {
  if (FDepth == 0) {
    EndComment(C, FBodyStart, C.Index() - 2);  // the text ends before the asterisk
  } else {
    --FDepth;
    C.SetState(this);
  }
}

inline void TScanner::TStateAsteriskInParenComment::Step(TCursor& C) {
  TStateParenAsteriskComment& Comment = C.S.FStates->ParenAsteriskComment;
  const char16_t Ch = C.NextChar();
  if (std::exchange(FOpens, false) && Ch != u')') Comment.Deepen();
  if (Ch == u')') {
    Comment.CloseLevel(C);
  } else if (Ch == u'*') {
    // A further asterisk stays here, so any run of asterisks followed by a parenthesis closes.
  } else if (C.S.FNestedComments && Comment.TakeOpener(C, Ch)) {
    FOpens = true;
  } else {
    C.SetState(&Comment);
  }
}

inline void TScanner::TStateStringBegin::ActionIn(TState* AOld) {
  TStates& States = *FScanner->FStates;
  if (AOld == &States.StringEscape) {
    const char16_t Escaped = FScanner->CurrentChar();
    if (Escaped == u'n') {
      FBuffer += u"\r\n";
    } else {
      FBuffer.push_back(Escaped);
    }
  } else if (AOld == &States.StringApostrophe) {
    FBuffer.push_back(u'\'');  // the second of two apostrophes
  } else {
    TState::ActionIn(AOld);
    FBuffer.clear();
    FStart = static_cast<std::size_t>(FScanner->FIndex) - 1;  // the quote just read
  }
}

inline void TScanner::TStateStringBegin::Step(TCursor& C) {
  TScanner& S = C.S;
  // The run before the next stop is appended as it stands.
  const std::size_t RunStart = C.Index();
  C.SkipTo(S.FPascalStyle ? kPascalStops : kCLikeStops);
  if (C.Index() != RunStart) FBuffer.append(C.ReadFrom(RunStart));
  const char16_t Ch = C.NextChar();
  if (S.FPascalStyle) {
    // Whether this apostrophe closes the literal depends on the character after it.
    if (Ch == u'\'') {
      C.SetState(&S.FStates->StringApostrophe);
      return;
    }
  } else if (Ch == u'"') {
    RecordLiteral(C);
    C.SetState(&S.FStates->Normal);
    return;
  }
  if (Ch == u'\\' && S.FUseStringEscape) {
    C.SetState(&S.FStates->StringEscape);
    return;
  }
  FBuffer.push_back(Ch);
}

inline void TScanner::TStateStringBegin::RecordLiteral(TCursor& C) {
  C.SetToken(FLine, FCol, ttString, std::move(FBuffer));
}

inline void TScanner::TStateStringEscape::Step(TCursor& C) {
  // The escaped character is appended by the literal's entry action.
  C.NextChar();
  C.SetState(&C.S.FStates->StringBegin);
}

inline void TScanner::TStateStringApostrophe::Step(TCursor& C) {
  TStates& States = *C.S.FStates;
  if (C.NextChar() == u'\'') {
    C.SetState(&States.StringBegin);  // doubled: the literal goes on with one apostrophe
  } else {
    States.StringBegin.RecordLiteral(C);
    C.SetState(&States.Pushed);
  }
}

// A number and an identifier are runs of the text as it stands, so instead of appending every
// character to a buffer, the state remembers where the run began and its token takes the run in
// one copy when a character ends it.

inline void TScanner::TStateNumber::ActionIn(TState* AOld) {
  TState::ActionIn(AOld);
  FHasDot = false;
  FStart = static_cast<std::size_t>(FScanner->FIndex) - 1;  // the digit just read
}

inline void TScanner::TStateNumber::Step(TCursor& C) {
  const char16_t Ch = C.NextChar();
  if (scanner_detail::IsDigit(Ch)) return;
  if (Ch == u'.' && !FHasDot) {
    FHasDot = true;
    return;
  }
  C.SetToken(FLine, FCol, ttNumber, C.ReadSince(FStart));
  C.SetState(&C.S.FStates->Pushed);
}

inline void TScanner::TStateIdentifier::ActionIn(TState* AOld) {
  TState::ActionIn(AOld);
  FStart = static_cast<std::size_t>(FScanner->FIndex) - 1;  // the character just read
}

inline void TScanner::TStateIdentifier::Step(TCursor& C) {
  if (scanner_detail::IsIdentChar(C.NextChar())) return;
  C.SetToken(FLine, FCol, ttIdentifier, C.ReadSince(FStart));
  C.SetState(&C.S.FStates->Pushed);
}
