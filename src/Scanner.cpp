// Scanner: the token engine and its states. Each state is one small final class whose Scan takes
// one character, after passing over the run of characters before it on which the state would
// only stay (inside a comment or a literal). GetNextToken calls the current state's Scan until
// one records a token or the text is exhausted: that is what a token is. NextToken gives the
// same tokens faster: it calls a state's step directly rather than through the vtable, in one
// loop per state, with the reading position held in a cursor. NextLiteral runs the same loops
// where a literal may come, and jumps over the rest.

#include "Scanner.h"

#include "Prefilter.h"

#include <algorithm>
#include <array>
#include <utility>

// A function the compiler must keep out of line; see RunState.
#if defined(_MSC_VER)
#define QUARRIN_NOINLINE __declspec(noinline)
#else
#define QUARRIN_NOINLINE [[gnu::noinline]]
#endif

namespace {

// Character classes as bit flags; only ASCII code values ever belong to a class.
constexpr std::uint8_t kSpecial = 1;
constexpr std::uint8_t kDigit = 2;
constexpr std::uint8_t kIdentStart = 4;  // letter or underscore

constexpr std::array<std::uint8_t, 128> MakeCharClasses() {
  std::array<std::uint8_t, 128> Classes{};
  for (char16_t Ch : SpecialChars)
    Classes[Ch] |= kSpecial;
  for (char16_t Ch = u'0'; Ch <= u'9'; ++Ch)
    Classes[Ch] |= kDigit;
  for (char16_t Ch = u'A'; Ch <= u'Z'; ++Ch)
    Classes[Ch] |= kIdentStart;
  for (char16_t Ch = u'a'; Ch <= u'z'; ++Ch)
    Classes[Ch] |= kIdentStart;
  Classes[u'_'] |= kIdentStart;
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

// What a character does where a token may begin.
enum class TBegin : std::uint8_t {
  Nothing,       // white space, control characters, right brace, NUL, anything from 127 up
  Special,       // a one-character token
  String,        // opens a literal
  Slash,         // a lone slash or a comment opener
  Paren,         // a lone left parenthesis or a comment opener, in Pascal style
  BraceComment,  // opens a brace comment
  Number,
  Identifier,
};

constexpr TBegin BeginOf(char16_t ACh, bool APascal) {
  // In Pascal style a left parenthesis may open a comment; elsewhere it is special.
  if (ACh == u'(' && APascal) return TBegin::Paren;
  // The quote that does not delimit literals, and in C-like style the left brace, stand alone.
  if (IsSpecial(ACh) || (ACh == u'"' && APascal) || ((ACh == u'\'' || ACh == u'{') && !APascal))
    return TBegin::Special;
  if (ACh == u'"' || ACh == u'\'') return TBegin::String;
  if (ACh == u'/') return TBegin::Slash;
  if (ACh == u'{') return TBegin::BraceComment;
  if (IsDigit(ACh)) return TBegin::Number;
  if (IsIdentStart(ACh)) return TBegin::Identifier;
  return TBegin::Nothing;
}

// BeginOf for every ASCII character, one table per style (C-like first), so that the state
// between tokens decides with one look-up.
constexpr std::array<std::array<TBegin, 128>, 2> MakeBeginTables() {
  std::array<std::array<TBegin, 128>, 2> Tables{};
  for (char16_t Ch = 0; Ch < 128; ++Ch) {
    Tables[0][Ch] = BeginOf(Ch, false);
    Tables[1][Ch] = BeginOf(Ch, true);
  }
  return Tables;
}

constexpr std::array<std::array<TBegin, 128>, 2> kBeginTables = MakeBeginTables();

// True when ANext, read right after a slash or a left parenthesis, makes it a comment opener.
constexpr bool OpensComment(TBegin AOpener, char16_t ANext) {
  if (AOpener == TBegin::Slash) return ANext == u'*' || ANext == u'/';
  return AOpener == TBegin::Paren && ANext == u'*';
}

// True when ACh, read between tokens with ANext after it (NUL at the end of the text), leads to
// a literal or a comment rather than to a token of its own, a number, an identifier or nothing.
// A lone slash or parenthesis is a token of its own, and the character after it is handled as
// between tokens.
constexpr bool LeadsToLiteralOrComment(char16_t ACh, char16_t ANext, bool APascal) {
  if (ACh >= 128) return false;
  const TBegin What = kBeginTables[APascal][ACh];
  return What == TBegin::String || What == TBegin::BraceComment || OpensComment(What, ANext);
}

// The characters and pairs at which the literal pull's jump between tokens stops, derived from
// LeadsToLiteralOrComment: a character that leads to a literal or a comment whatever follows it
// is looked for alone, and one that does only before certain characters as a pair with each of
// them. So a comment opener of two characters is a pair, and the jump passes over the lone
// slashes and parentheses of the code (every call and declaration has one). The character after
// is tried over ASCII, which is all a pair can hold, NUL standing for the end of the text; a set
// that TUnitSet cannot hold, or whose pair ends at the end of the text, stops the build.
constexpr TUnitSet CandidatesOf(bool APascal) {
  char16_t Units[TUnitSet::kMaxUnits] = {};
  std::size_t UnitCount = 0;
  char16_t Pairs[3 * TUnitSet::kMaxPairs] = {};
  std::size_t PairsSize = 0;
  for (char16_t Ch = 0; Ch < 128; ++Ch) {
    std::size_t Leading = 0;
    for (char16_t Next = 0; Next < 128; ++Next)
      Leading += LeadsToLiteralOrComment(Ch, Next, APascal);
    if (Leading == 0) continue;
    if (Ch == u'\0') throw "a set holds no NUL";
    if (Leading == 128) {
      if (UnitCount == TUnitSet::kMaxUnits) throw "more single units than a set holds";
      Units[UnitCount++] = Ch;
      continue;
    }
    for (char16_t Next = 0; Next < 128; ++Next) {
      if (!LeadsToLiteralOrComment(Ch, Next, APascal)) continue;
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

}  // namespace

std::u16string TToken::LowerCaseText() const {
  std::u16string Result = Text;
  for (char16_t& Ch : Result) {
    if (Ch >= u'A' && Ch <= u'Z') Ch = static_cast<char16_t>(Ch + (u'a' - u'A'));
  }
  return Result;
}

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

  /// Makes ANew the current state as the scanner's SetState does.
  template <class AStateClass>
  void SetState(AStateClass* ANew) {
    Store();
    S.SetState(ANew);
    FHandedOver = true;
  }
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
  Normal,
  Pushed,
  Slash,
  Paren,
  SlashComment,
  BraceComment,
  SlashAsteriskComment,
  AsteriskInComment,
  ParenAsteriskComment,
  AsteriskInParenComment,
  StringBegin,
  StringEscape,
  StringApostrophe,
  Number,
  Identifier,
};

/// Base of all states: the entry position, the text collected so far and the owning scanner.
/// Each state's Scan takes one character; its work is done by its class's Step, which reads
/// through a cursor, so that the engine can run many Steps of one state on a single cursor.
class TScanner::TState {
 public:
  /// Creates a state working for AScanner, which it does not own.
  explicit TState(TScanner* AScanner) : FScanner(AScanner) { FBuffer.reserve(kTextReserve); }
  /// Frees the state.
  virtual ~TState() = default;

  TState(const TState&) = delete;
  TState& operator=(const TState&) = delete;

  /// Runs right after this state became current; AOld is the state that was left.
  virtual void ActionIn(TState* AOld);
  /// Takes one character and acts on it.
  virtual void Scan() = 0;

 protected:
  /// Handles ACh the way it is handled between tokens; returns true if it switched state.
  static bool BeginToken(TCursor& C, char16_t ACh);

  /// Line saved on entry.
  std::int64_t FLine = 0;
  /// Column saved on entry.
  std::int64_t FCol = 0;
  /// Text collected so far by the string state; numbers and identifiers are taken from the text.
  std::u16string FBuffer;
  /// The scanner this state works for.
  TScanner* FScanner;
};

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
  /// Where the literal pull's jump between tokens stops, in each style.
  static constexpr TUnitSet kPascalCandidates = CandidatesOf(true);
  static constexpr TUnitSet kCLikeCandidates = CandidatesOf(false);
  /// Passes over everything up to the next candidate and handles that character; the literal
  /// pull's step between tokens (see TScanner::SkipToCandidate).
  void JumpToCandidate(TCursor& C);
};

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
};

/// A left parenthesis has been read in Pascal style: a comment opener or a lone parenthesis.
class TScanner::TStateParen final : public TStateOf<TStateParen, TStateKind::Paren> {
 public:
  using TStateOf::TStateOf;
  void Step(TCursor& C);
};

/// Inside a comment opened by two slashes, which runs to the end of the line.
class TScanner::TStateSlashComment final
    : public TStateOf<TStateSlashComment, TStateKind::SlashComment> {
 public:
  using TStateOf::TStateOf;
  void Step(TCursor& C);
  static constexpr TUnitSet kStops{u"\r\n"};
};

/// Inside a comment opened by a left brace, which runs to the next right brace.
class TScanner::TStateBraceComment final
    : public TStateOf<TStateBraceComment, TStateKind::BraceComment> {
 public:
  using TStateOf::TStateOf;
  void Step(TCursor& C);
  static constexpr TUnitSet kStops{u"}"};
};

/// Inside a comment opened by a slash and an asterisk, which runs to the next asterisk-slash.
class TScanner::TStateSlashAsteriskComment final
    : public TStateOf<TStateSlashAsteriskComment, TStateKind::SlashAsteriskComment> {
 public:
  using TStateOf::TStateOf;
  void Step(TCursor& C);
  static constexpr TUnitSet kStops{u"*"};
};

/// An asterisk has been read inside a slash-asterisk comment.
class TScanner::TSTateAsteriskInComment final
    : public TStateOf<TSTateAsteriskInComment, TStateKind::AsteriskInComment> {
 public:
  using TStateOf::TStateOf;
  void Step(TCursor& C);
};

/// Inside a comment opened by a left parenthesis and an asterisk in Pascal style, which runs to
/// the first asterisk-parenthesis after the opening pair.
class TScanner::TStateParenAsteriskComment final
    : public TStateOf<TStateParenAsteriskComment, TStateKind::ParenAsteriskComment> {
 public:
  using TStateOf::TStateOf;
  void Step(TCursor& C);
  static constexpr TUnitSet kStops{u"*"};
};

/// An asterisk has been read inside a parenthesis-asterisk comment.
class TScanner::TStateAsteriskInParenComment final
    : public TStateOf<TStateAsteriskInParenComment, TStateKind::AsteriskInParenComment> {
 public:
  using TStateOf::TStateOf;
  void Step(TCursor& C);
};

/// Inside a string literal.
class TScanner::TStateStringBegin final
    : public TStateOf<TStateStringBegin, TStateKind::StringBegin> {
 public:
  using TStateOf::TStateOf;
  /// Starts a new literal, or appends the character that continued the current one.
  void ActionIn(TState* AOld) override;
  void Step(TCursor& C);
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
};

/// A backslash has been read inside a string literal in the C-like style.
class TScanner::TStateStringEscape final
    : public TStateOf<TStateStringEscape, TStateKind::StringEscape> {
 public:
  using TStateOf::TStateOf;
  void Step(TCursor& C);
};

/// An apostrophe has been read inside a Pascal literal: either its end or half of a doubled one.
class TScanner::TStateStringApostrophe final
    : public TStateOf<TStateStringApostrophe, TStateKind::StringApostrophe> {
 public:
  using TStateOf::TStateOf;
  void Step(TCursor& C);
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
  TStateNormal Normal{Scanner};
  TStatePushed Pushed{Scanner};
  TStateSlash Slash{Scanner};
  TStateParen Paren{Scanner};
  TStateSlashComment SlashComment{Scanner};
  TStateBraceComment BraceComment{Scanner};
  TStateSlashAsteriskComment SlashAsteriskComment{Scanner};
  TSTateAsteriskInComment AsteriskInComment{Scanner};
  TStateParenAsteriskComment ParenAsteriskComment{Scanner};
  TStateAsteriskInParenComment AsteriskInParenComment{Scanner};
  TStateStringBegin StringBegin{Scanner};
  TStateStringEscape StringEscape{Scanner};
  TStateStringApostrophe StringApostrophe{Scanner};
  TStateNumber Number{Scanner};
  TStateIdentifier Identifier{Scanner};
};

inline void TScanner::TState::ActionIn(TState* /*AOld*/) {
  FLine = FScanner->FLine;
  FCol = FScanner->Col();
}

inline bool TScanner::TState::BeginToken(TCursor& C, char16_t ACh) {
  const TBegin What = ACh < 128 ? kBeginTables[C.S.FPascalStyle][ACh] : TBegin::Nothing;
  if (What == TBegin::Nothing) [[likely]]
    return false;  // white space, mostly, tested apart from the rest
  TStates& States = *C.S.FStates;
  switch (What) {
    case TBegin::Nothing:
      return false;
    case TBegin::Special:
      C.SetToken(C.Line(), C.Col(), ttSpecialChar, ACh);
      return false;
    case TBegin::String:
      C.SetState(&States.StringBegin);
      return true;
    case TBegin::Slash:
      C.SetState(&States.Slash);
      return true;
    case TBegin::Paren:
      C.SetState(&States.Paren);
      return true;
    case TBegin::BraceComment:
      C.SetState(&States.BraceComment);
      return true;
    case TBegin::Number:
      C.SetState(&States.Number);
      return true;
    case TBegin::Identifier:
      C.SetState(&States.Identifier);
      return true;
  }
  return false;
}

inline void TScanner::TStateNormal::Step(TCursor& C) {
  BeginToken(C, C.NextChar());
}

inline void TScanner::TStateNormal::JumpToCandidate(TCursor& C) {
  C.SkipTo(C.S.FPascalStyle ? kPascalCandidates : kCLikeCandidates);
  const char16_t Ch = C.NextChar();
  if (!C.IsEOF()) BeginToken(C, Ch);
}

inline void TScanner::TStatePushed::Step(TCursor& C) {
  if (!BeginToken(C, C.CurrentChar())) C.SetState(&C.S.FStates->Normal);
}

inline void TScanner::TStateSlash::Step(TCursor& C) {
  TStates& States = *C.S.FStates;
  const char16_t Ch = C.NextChar();
  if (Ch == u'*') {
    C.SetState(&States.SlashAsteriskComment);
  } else if (Ch == u'/') {
    C.SetState(&States.SlashComment);
  } else {
    // A lone slash; the character after it may begin the next token.
    C.SetToken(FLine, FCol, ttSpecialChar, u'/');
    C.SetState(&States.Pushed);
  }
}

inline void TScanner::TStateParen::Step(TCursor& C) {
  TStates& States = *C.S.FStates;
  if (C.NextChar() == u'*') {
    C.SetState(&States.ParenAsteriskComment);
  } else {
    // A lone parenthesis; the character after it may begin the next token.
    C.SetToken(FLine, FCol, ttSpecialChar, u'(');
    C.SetState(&States.Pushed);
  }
}

inline void TScanner::TStateSlashComment::Step(TCursor& C) {
  C.SkipTo(kStops);
  if (IsLineBreak(C.NextChar())) C.SetState(&C.S.FStates->Normal);
}

inline void TScanner::TStateBraceComment::Step(TCursor& C) {
  // Braces do not nest: the first right brace ends the comment.
  C.SkipTo(kStops);
  if (C.NextChar() == u'}') C.SetState(&C.S.FStates->Normal);
}

inline void TScanner::TStateSlashAsteriskComment::Step(TCursor& C) {
  C.SkipTo(kStops);
  if (C.NextChar() == u'*') C.SetState(&C.S.FStates->AsteriskInComment);
}

inline void TScanner::TSTateAsteriskInComment::Step(TCursor& C) {
  TStates& States = *C.S.FStates;
  const char16_t Ch = C.NextChar();
  if (Ch == u'/') {
    C.SetState(&States.Normal);
  } else if (Ch != u'*') {
    // A further asterisk stays here, so any run of asterisks followed by a slash closes.
    C.SetState(&States.SlashAsteriskComment);
  }
}

inline void TScanner::TStateParenAsteriskComment::Step(TCursor& C) {
  // No nesting: the first asterisk-parenthesis pair ends the comment.
  C.SkipTo(kStops);
  if (C.NextChar() == u'*') C.SetState(&C.S.FStates->AsteriskInParenComment);
}

inline void TScanner::TStateAsteriskInParenComment::Step(TCursor& C) {
  TStates& States = *C.S.FStates;
  const char16_t Ch = C.NextChar();
  if (Ch == u')') {
    C.SetState(&States.Normal);
  } else if (Ch != u'*') {
    // A further asterisk stays here, so any run of asterisks followed by a parenthesis closes.
    C.SetState(&States.ParenAsteriskComment);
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
  if (IsDigit(Ch)) return;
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
  if (IsIdentChar(C.NextChar())) return;
  C.SetToken(FLine, FCol, ttIdentifier, C.ReadSince(FStart));
  C.SetState(&C.S.FStates->Pushed);
}

// ---------------------------------------------------------------------------------------------
// Engine

TScanner::TScanner() : FStateKind(TStateKind::Normal), FStates(std::make_unique<TStates>(this)) {
  FState = &FStates->Normal;
  FToken.Text.reserve(kTextReserve);
}

TScanner::~TScanner() = default;

void TScanner::SetText(std::u16string AText) {
  SwapText(AText);
}

void TScanner::SwapText(std::u16string& AText) {
  // The token's position and text are kept, so a ttNone result still shows the last token.
  FIndex = 0;
  FText.swap(AText);
  FLine = 1;
  FLineStart = 0;
  FToken.TokenType = ttNone;
  FState = &FStates->Normal;
  FStateKind = TStateKind::Normal;
}

void TScanner::SetPascalStyle(bool AValue) {
  FPascalStyle = AValue;
  FUseStringEscape = !AValue;
}

// The new state's static type is known at every call, and every state class is final, so the
// entry action is called directly rather than through the vtable.
template <class AStateClass>
void TScanner::SetState(AStateClass* ANew) {
  TState* Old = FState;
  FState = ANew;
  FStateKind = AStateClass::Kind;
  ANew->ActionIn(Old);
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
  // The common successions (the character after a token begins nothing, white space up to an
  // identifier) are followed directly, without going round the switch once more.
  switch (FStateKind) {
    case TStateKind::Normal:
      RunState(&States.Normal);
      RunIfCurrent(&States.Identifier);
      break;
    case TStateKind::Pushed:
      RunState(&States.Pushed);
      if (RunIfCurrent(&States.Normal)) RunIfCurrent(&States.Identifier);
      break;
    case TStateKind::Slash:
      RunState(&States.Slash);
      break;
    case TStateKind::Paren:
      RunState(&States.Paren);
      break;
    case TStateKind::SlashComment:
      RunState(&States.SlashComment);
      break;
    case TStateKind::BraceComment:
      RunState(&States.BraceComment);
      break;
    case TStateKind::SlashAsteriskComment:
      RunState(&States.SlashAsteriskComment);
      break;
    case TStateKind::AsteriskInComment:
      RunState(&States.AsteriskInComment);
      break;
    case TStateKind::ParenAsteriskComment:
      RunState(&States.ParenAsteriskComment);
      break;
    case TStateKind::AsteriskInParenComment:
      RunState(&States.AsteriskInParenComment);
      break;
    case TStateKind::StringBegin:
      RunState(&States.StringBegin);
      break;
    case TStateKind::StringEscape:
      RunState(&States.StringEscape);
      break;
    case TStateKind::StringApostrophe:
      RunState(&States.StringApostrophe);
      break;
    case TStateKind::Number:
      RunState(&States.Number);
      break;
    case TStateKind::Identifier:
      RunState(&States.Identifier);
      break;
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
    if (LeadsToLiteralOrComment(CurrentChar(), CharAfterCurrent(), FPascalStyle)) return false;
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

TToken TScanner::OpenLiteral() const {
  // The end of the text completes the literal's last step with one NUL, which is not the text's.
  if (!IsEOF() || FStateKind != TStateKind::StringBegin) return {};
  return FStates->StringBegin.Collected();
}
