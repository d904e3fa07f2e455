// Scanner: the token engine and its states. Each state is one small final class whose Scan takes
// exactly one character; the engine calls the current state's Scan until a token is recorded or
// the text is exhausted.

#include "Scanner.h"

#include <algorithm>
#include <array>
#include <utility>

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

inline bool HasClass(char16_t ACh, std::uint8_t AClass) {
  return ACh < kCharClasses.size() && (kCharClasses[ACh] & AClass) != 0;
}

inline bool IsSpecial(char16_t ACh) {
  return HasClass(ACh, kSpecial);
}
inline bool IsDigit(char16_t ACh) {
  return HasClass(ACh, kDigit);
}
inline bool IsIdentStart(char16_t ACh) {
  return HasClass(ACh, kIdentStart);
}
inline bool IsIdentChar(char16_t ACh) {
  return HasClass(ACh, kDigit | kIdentStart);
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
// States

/// Base of all states: the entry position, the text collected so far and the owning scanner.
class TScanner::TState {
 public:
  /// Creates a state working for AScanner, which it does not own.
  explicit TState(TScanner* AScanner) : FScanner(AScanner) {}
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
  bool BeginToken(char16_t ACh);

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
  void Scan() override;
};

/// Handles the character that ended the previous token, without reading a new one.
class TScanner::TStatePushed final : public TState {
 public:
  using TState::TState;
  void Scan() override;
};

/// A slash has been read: a comment opener or a lone slash.
class TScanner::TStateSlash final : public TState {
 public:
  using TState::TState;
  void Scan() override;
};

/// Inside a comment that runs to the end of the line.
class TScanner::TStateSlashComment final : public TState {
 public:
  using TState::TState;
  void Scan() override;
};

/// Inside a comment that runs to the next right brace.
class TScanner::TStateBraceComment final : public TState {
 public:
  using TState::TState;
  void Scan() override;
};

/// Inside a comment that runs to the next asterisk-slash pair.
class TScanner::TStateSlashAsteriskComment final : public TState {
 public:
  using TState::TState;
  void Scan() override;
};

/// An asterisk has been read inside a slash-asterisk comment.
class TScanner::TSTateAsteriskInComment final : public TState {
 public:
  using TState::TState;
  void Scan() override;
};

/// Inside a string literal.
class TScanner::TStateStringBegin final : public TState {
 public:
  using TState::TState;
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
  void Scan() override;
};

/// An apostrophe has been read inside a Pascal literal: either its end or half of a doubled one.
class TScanner::TStateStringApostrophe final : public TState {
 public:
  using TState::TState;
  void Scan() override;
};

/// Inside a number.
class TScanner::TStateNumber final : public TState {
 public:
  using TState::TState;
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
  ANew->ActionIn(Old);
}

void TScanner::TState::ActionIn(TState* /*AOld*/) {
  FLine = FScanner->FLine;
  FCol = FScanner->FCol;
}

bool TScanner::TState::BeginToken(char16_t ACh) {
  TScanner& S = *FScanner;
  const bool Pascal = S.FPascalStyle;
  // The quote that does not delimit literals, and in C-like style the left brace, stand alone.
  if (IsSpecial(ACh) || (ACh == u'"' && Pascal) || ((ACh == u'\'' || ACh == u'{') && !Pascal)) {
    S.SetToken(S.FLine, S.FCol, ttSpecialChar, std::u16string_view(&ACh, 1));
    return false;
  }
  if (ACh == u'"' || ACh == u'\'') {
    S.SetState(S.FStateStringBegin.get());
  } else if (ACh == u'/') {
    S.SetState(S.FStateSlash.get());
  } else if (ACh == u'{') {
    S.SetState(S.FStateBraceComment.get());
  } else if (IsDigit(ACh)) {
    S.SetState(S.FStateNumber.get());
  } else if (IsIdentStart(ACh)) {
    S.SetState(S.FStateIdentifier.get());
  } else {
    return false;  // white space, control characters, right brace, NUL, anything from 127 up
  }
  return true;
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
    S.SetToken(FLine, FCol, ttSpecialChar, u"/");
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

void TScanner::TStateStringBegin::ActionIn(TState* AOld) {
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
  FScanner->SetToken(FLine, FCol, ttString, FBuffer);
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

void TScanner::TStateNumber::ActionIn(TState* AOld) {
  TState::ActionIn(AOld);
  FHasDot = false;
  FBuffer.assign(1, FScanner->CurrentChar());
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
    S.SetToken(FLine, FCol, ttNumber, FBuffer);
    S.SetState(S.FStatePushed.get());
  }
}

void TScanner::TStateIdentifier::ActionIn(TState* AOld) {
  TState::ActionIn(AOld);
  FBuffer.assign(1, FScanner->CurrentChar());
}

void TScanner::TStateIdentifier::Scan() {
  TScanner& S = *FScanner;
  const char16_t Ch = S.NextChar();
  if (IsIdentChar(Ch)) {
    FBuffer.push_back(Ch);
  } else {
    S.SetToken(FLine, FCol, ttIdentifier, FBuffer);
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
}

TScanner::~TScanner() = default;

void TScanner::SetText(std::u16string AText) {
  // The token's position and text are kept, so a ttNone result still shows the last token.
  FIndex = 0;
  FText = std::move(AText);
  FLine = 1;
  FCol = 0;
  FToken.TokenType = ttNone;
  FState = FStateNormal.get();
}

TToken TScanner::GetNextToken() {
  FToken.TokenType = ttNone;
  while (!IsEOF()) {
    FState->Scan();
    if (FToken.TokenType != ttNone) break;
  }
  return FToken;
}

void TScanner::SetPascalStyle(bool AValue) {
  FPascalStyle = AValue;
  FUseStringEscape = !AValue;
}

char16_t TScanner::NextChar() {
  ++FIndex;
  if (IsEOF()) {
    ++FCol;
    return u'\0';  // the one NUL that completes whatever is pending at the end
  }
  const char16_t Ch = FText[FIndex - 1];
  if (Ch == u'\r') {
    ++FLine;
    FCol = 0;
  } else if (Ch == u'\n') {
    // A lone LF ends a line; the LF of CR LF was already counted with its CR.
    if (FIndex == 1 || FText[FIndex - 2] != u'\r') {
      ++FLine;
      FCol = 0;
    }
  } else {
    ++FCol;
  }
  return Ch;
}

char16_t TScanner::CurrentChar() const {
  if (FIndex == 0 || IsEOF()) return u'\0';
  return FText[FIndex - 1];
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
