// Scanner: the token engine and its states. Each state is one small final class whose Scan takes
// exactly one character; the engine calls the current state's Scan until a token is recorded or
// the text is exhausted.

#include "Scanner.h"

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
  BraceComment,  // opens a brace comment
  Number,
  Identifier,
};

constexpr TBegin BeginOf(char16_t ACh, bool APascal) {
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

// The reading operations come first so that every state's Scan inlines them.
// The column is not counted per character: it is FIndex minus FLineStart, which only moves at
// a line end. Every other character, and the NUL past the end, adds a column by adding to FIndex.
inline char16_t TScanner::NextChar() {
  ++FIndex;
  if (IsEOF()) return u'\0';  // the one NUL that completes whatever is pending at the end
  const char16_t Ch = FText[FIndex - 1];
  if (Ch <= u'\r' && (Ch == u'\r' || Ch == u'\n')) [[unlikely]] {
    // A lone LF ends a line; the LF of CR LF was already counted with its CR, and like the CR
    // it leaves the column at 0.
    if (Ch == u'\r' || FIndex == 1 || FText[FIndex - 2] != u'\r') ++FLine;
    FLineStart = FIndex;
  }
  return Ch;
}

inline std::int32_t TScanner::Col() const {
  return FIndex - FLineStart;
}

inline char16_t TScanner::CurrentChar() const {
  if (FIndex == 0 || IsEOF()) return u'\0';
  return FText[FIndex - 1];
}


/// Base of all states: the entry position, the text collected so far and the owning scanner.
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
  /// The scanner this state works for.
  TScanner& Scanner() const { return *FScanner; }

 protected:
  /// Handles ACh the way it is handled between tokens; returns true if it switched state.
  inline bool BeginToken(char16_t ACh);

  /// Line saved on entry.
  std::int32_t FLine = 0;
  /// Column saved on entry.
  std::int32_t FCol = 0;
  /// Text collected so far by the string, number and identifier states.
  std::u16string FBuffer;
  /// The scanner this state works for.
  TScanner* FScanner;
};

/// Between tokens.
class TScanner::TStateNormal final : public TState {
 public:
  using TState::TState;
  static constexpr TStateKind Kind = TStateKind::Normal;
  void Scan() override;
};

/// Handles the character that ended the previous token, without reading a new one.
class TScanner::TStatePushed final : public TState {
 public:
  using TState::TState;
  static constexpr TStateKind Kind = TStateKind::Pushed;
  void Scan() override;
};

/// A slash has been read: a comment opener or a lone slash.
class TScanner::TStateSlash final : public TState {
 public:
  using TState::TState;
  static constexpr TStateKind Kind = TStateKind::Slash;
  void Scan() override;
};

/// Inside a comment that runs to the end of the line.
class TScanner::TStateSlashComment final : public TState {
 public:
  using TState::TState;
  static constexpr TStateKind Kind = TStateKind::SlashComment;
  void Scan() override;
};

/// Inside a comment that runs to the next right brace.
class TScanner::TStateBraceComment final : public TState {
 public:
  using TState::TState;
  static constexpr TStateKind Kind = TStateKind::BraceComment;
  void Scan() override;
};

/// Inside a comment that runs to the next asterisk-slash pair.
class TScanner::TStateSlashAsteriskComment final : public TState {
 public:
  using TState::TState;
  static constexpr TStateKind Kind = TStateKind::SlashAsteriskComment;
  void Scan() override;
};

/// An asterisk has been read inside a slash-asterisk comment.
class TScanner::TSTateAsteriskInComment final : public TState {
 public:
  using TState::TState;
  static constexpr TStateKind Kind = TStateKind::AsteriskInComment;
  void Scan() override;
};

/// Inside a string literal.
class TScanner::TStateStringBegin final : public TState {
 public:
  using TState::TState;
  static constexpr TStateKind Kind = TStateKind::StringBegin;
  /// Starts a new literal, or appends the character that continued the current one.
  void ActionIn(TState* AOld) override;
  void Scan() override;
  /// Records the literal collected so far as a token at its opening quote.
  void RecordLiteral();
};

/// A backslash has been read inside a string literal.
class TScanner::TStateStringEscape final : public TState {
 public:
  using TState::TState;
  static constexpr TStateKind Kind = TStateKind::StringEscape;
  void Scan() override;
};

/// An apostrophe has been read inside a Pascal literal: either its end or half of a doubled one.
class TScanner::TStateStringApostrophe final : public TState {
 public:
  using TState::TState;
  static constexpr TStateKind Kind = TStateKind::StringApostrophe;
  void Scan() override;
};

/// Inside a number.
class TScanner::TStateNumber final : public TState {
 public:
  using TState::TState;
  static constexpr TStateKind Kind = TStateKind::Number;
  /// Starts the number with the digit just read.
  void ActionIn(TState* AOld) override;
  void Scan() override;

 private:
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
  void Scan() override;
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

// AStateClass is final, so Scan is a direct call that the compiler inlines: a state that stays
// current for a run of characters (a comment, an identifier, a literal) scans them in one tight
// loop, still one character per Scan. Each state's loop is a function of its own, called once per
// change of state; inlined all together into NextToken they would exceed what the compiler is
// willing to inline, and some Scans would become calls per character.
template <class AStateClass>
QUARRIN_NOINLINE void TScanner::RunState(AStateClass* AState) {
  // The loop reaches the scanner the way the state does, through its back reference, so the
  // compiler sees a single object and keeps the counters in registers between characters.
  TScanner& S = AState->Scanner();
  do {
    AState->Scan();
  } while (S.FStateKind == AStateClass::Kind && S.FToken.TokenType == ttNone && !S.IsEOF());
}

inline void TScanner::TState::ActionIn(TState* /*AOld*/) {
  FLine = FScanner->FLine;
  FCol = FScanner->Col();
}

inline bool TScanner::TState::BeginToken(char16_t ACh) {
  TScanner& S = *FScanner;
  const TBegin What = ACh < 128 ? kBeginTables[S.FPascalStyle][ACh] : TBegin::Nothing;
  if (What == TBegin::Nothing) return false;  // the common case: white space
  switch (What) {
    case TBegin::Nothing:
      return false;
    case TBegin::Special:
      S.SetToken(S.FLine, S.Col(), ttSpecialChar, std::u16string_view(&ACh, 1));
      return false;
    case TBegin::String:
      S.SetState(S.FStateStringBegin.get());
      return true;
    case TBegin::Slash:
      S.SetState(S.FStateSlash.get());
      return true;
    case TBegin::BraceComment:
      S.SetState(S.FStateBraceComment.get());
      return true;
    case TBegin::Number:
      S.SetState(S.FStateNumber.get());
      return true;
    case TBegin::Identifier:
      S.SetState(S.FStateIdentifier.get());
      return true;
  }
  return false;
}

void TScanner::TStateNormal::Scan() {
  BeginToken(FScanner->NextChar());
}

void TScanner::TStatePushed::Scan() {
  if (!BeginToken(FScanner->CurrentChar())) FScanner->SetState(FScanner->FStateNormal.get());
}

void TScanner::TStateSlash::Scan() {
  TScanner& S = *FScanner;
  const char16_t Ch = S.NextChar();
  if (Ch == u'*') {
    S.SetState(S.FStateSlashAsteriskComment.get());
  } else if (Ch == u'/') {
    S.SetState(S.FStateSlashComment.get());
  } else {
    // A lone slash; the character after it may begin the next token.
    S.SetToken(FLine, FCol, ttSpecialChar, std::u16string_view(u"/"));
    S.SetState(S.FStatePushed.get());
  }
}

void TScanner::TStateSlashComment::Scan() {
  const char16_t Ch = FScanner->NextChar();
  if (Ch == u'\r' || Ch == u'\n') FScanner->SetState(FScanner->FStateNormal.get());
}

void TScanner::TStateBraceComment::Scan() {
  // Braces do not nest: the first right brace ends the comment.
  if (FScanner->NextChar() == u'}') FScanner->SetState(FScanner->FStateNormal.get());
}

void TScanner::TStateSlashAsteriskComment::Scan() {
  if (FScanner->NextChar() == u'*') FScanner->SetState(FScanner->FSTateAsteriskInComment.get());
}

void TScanner::TSTateAsteriskInComment::Scan() {
  TScanner& S = *FScanner;
  const char16_t Ch = S.NextChar();
  if (Ch == u'/') {
    S.SetState(S.FStateNormal.get());
  } else if (Ch != u'*') {
    // A further asterisk stays here, so any run of asterisks followed by a slash closes.
    S.SetState(S.FStateSlashAsteriskComment.get());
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

void TScanner::TStateStringBegin::Scan() {
  TScanner& S = *FScanner;
  const char16_t Ch = S.NextChar();
  if (S.FPascalStyle) {
    // Whether this apostrophe closes the literal depends on the character after it.
    if (Ch == u'\'') {
      S.SetState(S.FStateStringApostrophe.get());
      return;
    }
  } else if (Ch == u'"') {
    RecordLiteral();
    S.SetState(S.FStateNormal.get());
    return;
  }
  if (Ch == u'\\' && S.FUseStringEscape) {
    S.SetState(S.FStateStringEscape.get());
    return;
  }
  FBuffer.push_back(Ch);
}

void TScanner::TStateStringBegin::RecordLiteral() {
  FScanner->SetToken(FLine, FCol, ttString, std::move(FBuffer));
}

void TScanner::TStateStringEscape::Scan() {
  // The escaped character is appended by the literal's entry action.
  FScanner->NextChar();
  FScanner->SetState(FScanner->FStateStringBegin.get());
}

void TScanner::TStateStringApostrophe::Scan() {
  TScanner& S = *FScanner;
  if (S.NextChar() == u'\'') {
    S.SetState(S.FStateStringBegin.get());  // doubled: the literal goes on with one apostrophe
  } else {
    S.FStateStringBegin->RecordLiteral();
    S.SetState(S.FStatePushed.get());
  }
}

inline void TScanner::TStateNumber::ActionIn(TState* AOld) {
  TState::ActionIn(AOld);
  FHasDot = false;
  FBuffer.clear();
  FBuffer.push_back(FScanner->CurrentChar());
}

void TScanner::TStateNumber::Scan() {
  TScanner& S = *FScanner;
  const char16_t Ch = S.NextChar();
  if (IsDigit(Ch)) {
    FBuffer.push_back(Ch);
  } else if (Ch == u'.' && !FHasDot) {
    FHasDot = true;
    FBuffer.push_back(Ch);
  } else {
    S.SetToken(FLine, FCol, ttNumber, std::move(FBuffer));
    S.SetState(S.FStatePushed.get());
  }
}

inline void TScanner::TStateIdentifier::ActionIn(TState* AOld) {
  TState::ActionIn(AOld);
  FBuffer.clear();
  FBuffer.push_back(FScanner->CurrentChar());
}

void TScanner::TStateIdentifier::Scan() {
  TScanner& S = *FScanner;
  const char16_t Ch = S.NextChar();
  if (IsIdentChar(Ch)) {
    FBuffer.push_back(Ch);
  } else {
    S.SetToken(FLine, FCol, ttIdentifier, std::move(FBuffer));
    S.SetState(S.FStatePushed.get());
  }
}

// ---------------------------------------------------------------------------------------------
// Engine

TScanner::TScanner()
    : FStateNormal(std::make_unique<TStateNormal>(this)),
      FStatePushed(std::make_unique<TStatePushed>(this)),
      FStateSlash(std::make_unique<TStateSlash>(this)),
      FStateSlashComment(std::make_unique<TStateSlashComment>(this)),
      FStateBraceComment(std::make_unique<TStateBraceComment>(this)),
      FStateSlashAsteriskComment(std::make_unique<TStateSlashAsteriskComment>(this)),
      FSTateAsteriskInComment(std::make_unique<TSTateAsteriskInComment>(this)),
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
  // The token's position and text are kept, so a ttNone result still shows the last token.
  FIndex = 0;
  FText = std::move(AText);
  FLine = 1;
  FLineStart = 0;
  FToken.TokenType = ttNone;
  FState = FStateNormal.get();
  FStateKind = TStateKind::Normal;
}

TToken TScanner::GetNextToken() {
  return NextToken();
}

const TToken& TScanner::NextToken() {
  FToken.TokenType = ttNone;
  while (FToken.TokenType == ttNone && !IsEOF()) {
    switch (FStateKind) {
      case TStateKind::Normal: RunState(FStateNormal.get()); break;
      case TStateKind::Pushed: FStatePushed->Scan(); break;
      case TStateKind::Slash: FStateSlash->Scan(); break;
      case TStateKind::SlashComment: RunState(FStateSlashComment.get()); break;
      case TStateKind::BraceComment: RunState(FStateBraceComment.get()); break;
      case TStateKind::SlashAsteriskComment: RunState(FStateSlashAsteriskComment.get()); break;
      case TStateKind::AsteriskInComment: FSTateAsteriskInComment->Scan(); break;
      case TStateKind::StringBegin: RunState(FStateStringBegin.get()); break;
      case TStateKind::StringEscape: FStateStringEscape->Scan(); break;
      case TStateKind::StringApostrophe: FStateStringApostrophe->Scan(); break;
      case TStateKind::Number: RunState(FStateNumber.get()); break;
      case TStateKind::Identifier: RunState(FStateIdentifier.get()); break;
    }
  }
  return FToken;
}

void TScanner::SetPascalStyle(bool AValue) {
  FPascalStyle = AValue;
  FUseStringEscape = !AValue;
}

void TScanner::SetToken(std::int32_t ALine, std::int32_t ACol, TTokenType ATokenType,
                        std::u16string_view AText) {
  FToken.Line = ALine;
  FToken.Col = ACol;
  FToken.TokenType = ATokenType;
  // Element-wise copy into the reused storage (assign() trips a false -Wrestrict in GCC 12).
  FToken.Text.resize(AText.size());
  std::copy(AText.begin(), AText.end(), FToken.Text.begin());
}

void TScanner::SetToken(std::int32_t ALine, std::int32_t ACol, TTokenType ATokenType,
                        std::u16string&& AText) {
  FToken.Line = ALine;
  FToken.Col = ACol;
  FToken.TokenType = ATokenType;
  // The buffer gets the old token text's storage in exchange; its state refills it on entry.
  FToken.Text.swap(AText);
}
