// Scanner: the token engine and its states. Each state is one small final class whose Scan takes
// one character, after passing over the run of characters before it on which the state would
// only stay (inside a comment or a literal). The engine drives the current state until a token
// is recorded or the text is exhausted; it calls the state's step directly rather than through
// the vtable, in one loop per state, with the reading position held in a cursor.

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

// The characters a run stops at, in each place where the scanner passes over runs; the line
// ends in a run are counted as it is passed over.
//
// Between tokens, in the literal pull: the characters and pairs that LeadsToLiteralOrComment
// accepts. A comment opener of two characters is looked for as a pair, so that the jump passes
// over the lone slashes and parentheses of the code (every call and declaration has one).
constexpr TUnitSet kPascalCandidates(u"'{", u"(* // /*");
constexpr TUnitSet kCLikeCandidates(u"\"", u"// /*");

// The jump is exact only while these sets are just the characters and pairs the state tables
// send to a literal or a comment; a change to either side that breaks this fails the build.
constexpr bool CandidatesMatchTables(const TUnitSet& ASet, bool APascal) {
  for (char16_t Ch = 0; Ch < 128; ++Ch)
    for (char16_t Next = 0; Next < 128; ++Next)
      if ((ASet.Has(Ch) || ASet.HasPair(Ch, Next)) != LeadsToLiteralOrComment(Ch, Next, APascal))
        return false;
  return true;
}
static_assert(CandidatesMatchTables(kPascalCandidates, true));
static_assert(CandidatesMatchTables(kCLikeCandidates, false));
// Inside a literal: its closing quote, and the backslash where it escapes.
constexpr TUnitSet kApostropheLiteralRun(u"'");
constexpr TUnitSet kApostropheEscapeLiteralRun(u"'\\");
constexpr TUnitSet kQuoteLiteralRun(u"\"");
constexpr TUnitSet kQuoteEscapeLiteralRun(u"\"\\");
// Inside the kinds of comment: what may end it. The comments opened by a slash or a left
// parenthesis with an asterisk both end at an asterisk and the character after it.
constexpr TUnitSet kSlashCommentRun(u"\r\n");
constexpr TUnitSet kBraceCommentRun(u"}");
constexpr TUnitSet kAsteriskCommentRun(u"*");

}  // namespace

std::u16string TToken::LowerCaseText() const {
  std::u16string Result = Text;
  for (char16_t& Ch : Result) {
    if (Ch >= u'A' && Ch <= u'Z') Ch = static_cast<char16_t>(Ch + (u'a' - u'A'));
  }
  return Result;
}

// ---------------------------------------------------------------------------------------------
// States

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
    if (Ch <= u'\r' && (Ch == u'\r' || Ch == u'\n')) [[unlikely]] {
      // A lone LF ends a line; the LF of CR LF was already counted with its CR, and like the
      // CR it leaves the column at 0.
      if (Ch == u'\r' || FIndex == 1 || FText[FIndex - 2] != u'\r') ++FLine;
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
    // The character before the run was read already, so a LF that follows its CR is not a
    // line end of its own.
    const bool AfterCR = FIndex > 0 && From[-1] == u'\r';
    const TFound Found = FVectorSearch ? FindFirstOfVector(From, To, AStops, AfterCR)
                                       : FindFirstOfPlain(From, To, AStops, AfterCR);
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
  const char16_t* FText;
  std::size_t FSize;
  std::size_t FIndex;
  std::int64_t FLine;
  std::int64_t FLineStart;
  bool FVectorSearch;
  bool FHandedOver = false;
};

/// Base of all states: the entry position, the text collected so far and the owning scanner.
/// Each state's Scan takes one character; its work is done by Step, which reads through a
/// cursor, so that the engine can run many Steps of one state on a single cursor.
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
  /// Scan of AState: one Step on a cursor made for it.
  template <class AStateClass>
  static void ScanOnce(AStateClass* AState) {
    TCursor Cursor(*AState->FScanner);
    AState->Step(Cursor);
    Cursor.Store();
  }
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

/// Between tokens.
class TScanner::TStateNormal final : public TState {
 public:
  using TState::TState;
  static constexpr TStateKind Kind = TStateKind::Normal;
  void Scan() override { ScanOnce(this); }
  void Step(TCursor& C);
  /// Passes over everything up to the next character that can lead to a literal or a comment
  /// and handles that character; the literal pull's step between tokens.
  void JumpToCandidate(TCursor& C);
};

/// Handles the character that ended the previous token, without reading a new one.
class TScanner::TStatePushed final : public TState {
 public:
  using TState::TState;
  static constexpr TStateKind Kind = TStateKind::Pushed;
  void Scan() override { ScanOnce(this); }
  void Step(TCursor& C);
};

/// A slash has been read: a comment opener or a lone slash.
class TScanner::TStateSlash final : public TState {
 public:
  using TState::TState;
  static constexpr TStateKind Kind = TStateKind::Slash;
  void Scan() override { ScanOnce(this); }
  void Step(TCursor& C);
};

/// Inside a comment that runs to the end of the line.
class TScanner::TStateSlashComment final : public TState {
 public:
  using TState::TState;
  static constexpr TStateKind Kind = TStateKind::SlashComment;
  void Scan() override { ScanOnce(this); }
  void Step(TCursor& C);
};

/// Inside a comment that runs to the next right brace.
class TScanner::TStateBraceComment final : public TState {
 public:
  using TState::TState;
  static constexpr TStateKind Kind = TStateKind::BraceComment;
  void Scan() override { ScanOnce(this); }
  void Step(TCursor& C);
};

/// A left parenthesis has been read in Pascal style: a comment opener or a lone parenthesis.
class TScanner::TStateParen final : public TState {
 public:
  using TState::TState;
  static constexpr TStateKind Kind = TStateKind::Paren;
  void Scan() override { ScanOnce(this); }
  void Step(TCursor& C);
};

/// Inside a comment that runs to the next asterisk-slash pair.
class TScanner::TStateSlashAsteriskComment final : public TState {
 public:
  using TState::TState;
  static constexpr TStateKind Kind = TStateKind::SlashAsteriskComment;
  void Scan() override { ScanOnce(this); }
  void Step(TCursor& C);
};

/// An asterisk has been read inside a slash-asterisk comment.
class TScanner::TSTateAsteriskInComment final : public TState {
 public:
  using TState::TState;
  static constexpr TStateKind Kind = TStateKind::AsteriskInComment;
  void Scan() override { ScanOnce(this); }
  void Step(TCursor& C);
};

/// Inside a comment that runs to the next asterisk-parenthesis pair.
class TScanner::TStateParenAsteriskComment final : public TState {
 public:
  using TState::TState;
  static constexpr TStateKind Kind = TStateKind::ParenAsteriskComment;
  void Scan() override { ScanOnce(this); }
  void Step(TCursor& C);
};

/// An asterisk has been read inside a parenthesis-asterisk comment.
class TScanner::TStateAsteriskInParenComment final : public TState {
 public:
  using TState::TState;
  static constexpr TStateKind Kind = TStateKind::AsteriskInParenComment;
  void Scan() override { ScanOnce(this); }
  void Step(TCursor& C);
};

/// Inside a string literal.
class TScanner::TStateStringBegin final : public TState {
 public:
  using TState::TState;
  static constexpr TStateKind Kind = TStateKind::StringBegin;
  /// Starts a new literal, or appends the character that continued the current one.
  void ActionIn(TState* AOld) override;
  void Scan() override { ScanOnce(this); }
  void Step(TCursor& C);
  /// Records the literal collected so far as a token at its opening quote.
  void RecordLiteral(TCursor& C);
};

/// A backslash has been read inside a string literal.
class TScanner::TStateStringEscape final : public TState {
 public:
  using TState::TState;
  static constexpr TStateKind Kind = TStateKind::StringEscape;
  void Scan() override { ScanOnce(this); }
  void Step(TCursor& C);
};

/// An apostrophe has been read inside a Pascal literal: either its end or half of a doubled one.
class TScanner::TStateStringApostrophe final : public TState {
 public:
  using TState::TState;
  static constexpr TStateKind Kind = TStateKind::StringApostrophe;
  void Scan() override { ScanOnce(this); }
  void Step(TCursor& C);
};

/// Inside a number.
class TScanner::TStateNumber final : public TState {
 public:
  using TState::TState;
  static constexpr TStateKind Kind = TStateKind::Number;
  /// Starts the number with the digit just read.
  void ActionIn(TState* AOld) override;
  void Scan() override { ScanOnce(this); }
  void Step(TCursor& C);

 private:
  /// Index in the text of the number's first digit.
  std::size_t FStart = 0;
  /// True once the number has taken its period.
  bool FHasDot = false;
};

/// Inside an identifier.
class TScanner::TStateIdentifier final : public TState {
 public:
  using TState::TState;
  static constexpr TStateKind Kind = TStateKind::Identifier;
  /// Starts the identifier with the character just read.
  void ActionIn(TState* AOld) override;
  void Scan() override { ScanOnce(this); }
  void Step(TCursor& C);

 private:
  /// Index in the text of the identifier's first character.
  std::size_t FStart = 0;
};

// The new state's static type is known at every call, and every state class is final, so the
// entry action is called directly rather than through the vtable.
template <class AStateClass>
void TScanner::SetState(AStateClass* ANew) {
  TState* Old = FState;
  FState = ANew;
  FStateKind = AStateClass::Kind;
  ANew->ActionIn(Old);
}

template <class AStateClass>
inline bool TScanner::RunIfCurrent(AStateClass* AState) {
  if (FStateKind != AStateClass::Kind || FToken.TokenType != ttNone || IsEOF()) return false;
  RunState(AState);
  return true;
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

inline void TScanner::TState::ActionIn(TState* /*AOld*/) {
  FLine = FScanner->FLine;
  FCol = FScanner->Col();
}

inline bool TScanner::TState::BeginToken(TCursor& C, char16_t ACh) {
  TScanner& S = C.S;
  const TBegin What = ACh < 128 ? kBeginTables[S.FPascalStyle][ACh] : TBegin::Nothing;
  if (What == TBegin::Nothing) [[likely]]
    return false;  // white space, mostly, tested apart from the rest
  switch (What) {
    case TBegin::Nothing:
      return false;
    case TBegin::Special:
      C.SetToken(C.Line(), C.Col(), ttSpecialChar, ACh);
      return false;
    case TBegin::String:
      C.SetState(S.FStateStringBegin.get());
      return true;
    case TBegin::Slash:
      C.SetState(S.FStateSlash.get());
      return true;
    case TBegin::Paren:
      C.SetState(S.FStateParen.get());
      return true;
    case TBegin::BraceComment:
      C.SetState(S.FStateBraceComment.get());
      return true;
    case TBegin::Number:
      C.SetState(S.FStateNumber.get());
      return true;
    case TBegin::Identifier:
      C.SetState(S.FStateIdentifier.get());
      return true;
  }
  return false;
}

inline void TScanner::TStateNormal::Step(TCursor& C) {
  BeginToken(C, C.NextChar());
}

inline void TScanner::TStateNormal::JumpToCandidate(TCursor& C) {
  // Skipping is safe because nothing else read between tokens can lead to a literal: every
  // other character is a token of its own, begins nothing, or begins a number or identifier,
  // which holds none of the characters looked for and hands the character that ends it back to
  // be handled as here. A slash or parenthesis that opens no comment is a token of its own too,
  // and the character after it is handled as here.
  const TUnitSet& Candidates = C.S.FPascalStyle ? kPascalCandidates : kCLikeCandidates;
  C.SkipTo(Candidates);
  const char16_t Ch = C.NextChar();
  if (!C.IsEOF()) BeginToken(C, Ch);
}

inline void TScanner::TStatePushed::Step(TCursor& C) {
  if (!BeginToken(C, C.CurrentChar())) C.SetState(C.S.FStateNormal.get());
}

inline void TScanner::TStateSlash::Step(TCursor& C) {
  const char16_t Ch = C.NextChar();
  if (Ch == u'*') {
    C.SetState(C.S.FStateSlashAsteriskComment.get());
  } else if (Ch == u'/') {
    C.SetState(C.S.FStateSlashComment.get());
  } else {
    // A lone slash; the character after it may begin the next token.
    C.SetToken(FLine, FCol, ttSpecialChar, u'/');
    C.SetState(C.S.FStatePushed.get());
  }
}

inline void TScanner::TStateParen::Step(TCursor& C) {
  const char16_t Ch = C.NextChar();
  if (Ch == u'*') {
    C.SetState(C.S.FStateParenAsteriskComment.get());
  } else {
    // A lone parenthesis; the character after it may begin the next token.
    C.SetToken(FLine, FCol, ttSpecialChar, u'(');
    C.SetState(C.S.FStatePushed.get());
  }
}

inline void TScanner::TStateSlashComment::Step(TCursor& C) {
  C.SkipTo(kSlashCommentRun);
  const char16_t Ch = C.NextChar();
  if (Ch == u'\r' || Ch == u'\n') C.SetState(C.S.FStateNormal.get());
}

inline void TScanner::TStateBraceComment::Step(TCursor& C) {
  // Braces do not nest: the first right brace ends the comment.
  C.SkipTo(kBraceCommentRun);
  if (C.NextChar() == u'}') C.SetState(C.S.FStateNormal.get());
}

inline void TScanner::TStateSlashAsteriskComment::Step(TCursor& C) {
  C.SkipTo(kAsteriskCommentRun);
  if (C.NextChar() == u'*') C.SetState(C.S.FSTateAsteriskInComment.get());
}

inline void TScanner::TSTateAsteriskInComment::Step(TCursor& C) {
  const char16_t Ch = C.NextChar();
  if (Ch == u'/') {
    C.SetState(C.S.FStateNormal.get());
  } else if (Ch != u'*') {
    // A further asterisk stays here, so any run of asterisks followed by a slash closes.
    C.SetState(C.S.FStateSlashAsteriskComment.get());
  }
}

inline void TScanner::TStateParenAsteriskComment::Step(TCursor& C) {
  // No nesting: the first asterisk-parenthesis pair ends the comment.
  C.SkipTo(kAsteriskCommentRun);
  if (C.NextChar() == u'*') C.SetState(C.S.FStateAsteriskInParenComment.get());
}

inline void TScanner::TStateAsteriskInParenComment::Step(TCursor& C) {
  const char16_t Ch = C.NextChar();
  if (Ch == u')') {
    C.SetState(C.S.FStateNormal.get());
  } else if (Ch != u'*') {
    // A further asterisk stays here, so any run of asterisks followed by a parenthesis closes.
    C.SetState(C.S.FStateParenAsteriskComment.get());
  }
}

inline void TScanner::TStateStringBegin::ActionIn(TState* AOld) {
  TScanner& S = *FScanner;
  if (AOld == S.FStateStringEscape.get()) {
    const char16_t Escaped = S.CurrentChar();
    if (Escaped == u'n') {
      FBuffer += u"\r\n";
    } else {
      FBuffer.push_back(Escaped);
    }
  } else if (AOld == S.FStateStringApostrophe.get()) {
    FBuffer.push_back(u'\'');  // the second of two apostrophes
  } else {
    TState::ActionIn(AOld);
    FBuffer.clear();
  }
}

inline void TScanner::TStateStringBegin::Step(TCursor& C) {
  TScanner& S = C.S;
  // The run before the next quote, or backslash where it escapes, is appended as it stands.
  const TUnitSet& Run =
      S.FPascalStyle ? (S.FUseStringEscape ? kApostropheEscapeLiteralRun : kApostropheLiteralRun)
                     : (S.FUseStringEscape ? kQuoteEscapeLiteralRun : kQuoteLiteralRun);
  const std::size_t RunStart = C.Index();
  C.SkipTo(Run);
  if (C.Index() != RunStart) FBuffer.append(C.ReadFrom(RunStart));
  const char16_t Ch = C.NextChar();
  if (S.FPascalStyle) {
    // Whether this apostrophe closes the literal depends on the character after it.
    if (Ch == u'\'') {
      C.SetState(S.FStateStringApostrophe.get());
      return;
    }
  } else if (Ch == u'"') {
    RecordLiteral(C);
    C.SetState(S.FStateNormal.get());
    return;
  }
  if (Ch == u'\\' && S.FUseStringEscape) {
    C.SetState(S.FStateStringEscape.get());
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
  C.SetState(C.S.FStateStringBegin.get());
}

inline void TScanner::TStateStringApostrophe::Step(TCursor& C) {
  TScanner& S = C.S;
  if (C.NextChar() == u'\'') {
    C.SetState(S.FStateStringBegin.get());  // doubled: the literal goes on with one apostrophe
  } else {
    S.FStateStringBegin->RecordLiteral(C);
    C.SetState(S.FStatePushed.get());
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
  C.SetState(C.S.FStatePushed.get());
}

inline void TScanner::TStateIdentifier::ActionIn(TState* AOld) {
  TState::ActionIn(AOld);
  FStart = static_cast<std::size_t>(FScanner->FIndex) - 1;  // the character just read
}

inline void TScanner::TStateIdentifier::Step(TCursor& C) {
  if (IsIdentChar(C.NextChar())) return;
  C.SetToken(FLine, FCol, ttIdentifier, C.ReadSince(FStart));
  C.SetState(C.S.FStatePushed.get());
}

// ---------------------------------------------------------------------------------------------
// Engine

TScanner::TScanner()
    : FStateNormal(std::make_unique<TStateNormal>(this)),
      FStatePushed(std::make_unique<TStatePushed>(this)),
      FStateSlash(std::make_unique<TStateSlash>(this)),
      FStateParen(std::make_unique<TStateParen>(this)),
      FStateSlashComment(std::make_unique<TStateSlashComment>(this)),
      FStateBraceComment(std::make_unique<TStateBraceComment>(this)),
      FStateSlashAsteriskComment(std::make_unique<TStateSlashAsteriskComment>(this)),
      FSTateAsteriskInComment(std::make_unique<TSTateAsteriskInComment>(this)),
      FStateParenAsteriskComment(std::make_unique<TStateParenAsteriskComment>(this)),
      FStateAsteriskInParenComment(std::make_unique<TStateAsteriskInParenComment>(this)),
      FStateStringBegin(std::make_unique<TStateStringBegin>(this)),
      FStateStringEscape(std::make_unique<TStateStringEscape>(this)),
      FStateStringApostrophe(std::make_unique<TStateStringApostrophe>(this)),
      FStateNumber(std::make_unique<TStateNumber>(this)),
      FStateIdentifier(std::make_unique<TStateIdentifier>(this)) {
  FState = FStateNormal.get();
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
  FState = FStateNormal.get();
  FStateKind = TStateKind::Normal;
}

TToken TScanner::GetNextToken() {
  return NextToken();
}

inline void TScanner::RunCurrentState() {
  // The common successions (the character after a token begins nothing, white space up to an
  // identifier) are followed directly, without going round the switch once more.
  switch (FStateKind) {
    case TStateKind::Normal:
      RunState(FStateNormal.get());
      RunIfCurrent(FStateIdentifier.get());
      break;
    case TStateKind::Pushed:
      RunState(FStatePushed.get());
      if (RunIfCurrent(FStateNormal.get())) RunIfCurrent(FStateIdentifier.get());
      break;
    case TStateKind::Slash:
      RunState(FStateSlash.get());
      break;
    case TStateKind::Paren:
      RunState(FStateParen.get());
      break;
    case TStateKind::SlashComment:
      RunState(FStateSlashComment.get());
      break;
    case TStateKind::BraceComment:
      RunState(FStateBraceComment.get());
      break;
    case TStateKind::SlashAsteriskComment:
      RunState(FStateSlashAsteriskComment.get());
      break;
    case TStateKind::AsteriskInComment:
      RunState(FSTateAsteriskInComment.get());
      break;
    case TStateKind::ParenAsteriskComment:
      RunState(FStateParenAsteriskComment.get());
      break;
    case TStateKind::AsteriskInParenComment:
      RunState(FStateAsteriskInParenComment.get());
      break;
    case TStateKind::StringBegin:
      RunState(FStateStringBegin.get());
      break;
    case TStateKind::StringEscape:
      RunState(FStateStringEscape.get());
      break;
    case TStateKind::StringApostrophe:
      RunState(FStateStringApostrophe.get());
      break;
    case TStateKind::Number:
      RunState(FStateNumber.get());
      break;
    case TStateKind::Identifier:
      RunState(FStateIdentifier.get());
      break;
  }
}

const TToken& TScanner::NextToken() {
  FToken.TokenType = ttNone;
  while (FToken.TokenType == ttNone && !IsEOF())
    RunCurrentState();
  return FToken;
}

const TToken& TScanner::NextLiteral() {
  FToken.TokenType = ttNone;
  while (!IsEOF()) {
    if (FStateKind == TStateKind::Normal) {
      JumpToCandidate();
    } else if (FStateKind == TStateKind::Pushed &&
               !LeadsToLiteralOrComment(CurrentChar(), CharAfterCurrent(), FPascalStyle)) {
      // What the character that ended the last token begins holds no literal: passed over.
      SetState(FStateNormal.get());
    } else {
      RunCurrentState();
      if (FToken.TokenType == ttString) break;
      // A lone slash or parenthesis, or a token that a full pull had begun.
      FToken.TokenType = ttNone;
    }
  }
  return FToken;
}

QUARRIN_NOINLINE void TScanner::JumpToCandidate() {
  TCursor Cursor(*this);
  FStateNormal->JumpToCandidate(Cursor);
  Cursor.Store();
}

void TScanner::SetPascalStyle(bool AValue) {
  FPascalStyle = AValue;
  FUseStringEscape = !AValue;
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
