// Scanner: splits the text of one source file into tokens (single special characters, string
// literals, numbers and identifiers), skipping white space and comments. A small state machine
// decides every token; a state that would only stay on a run of characters (inside a comment or
// a literal) passes over the run in one step. Pascal style (apostrophe literals, comments in
// braces and between a parenthesis-asterisk and an asterisk-parenthesis) is the default, and a
// C-like style (double-quoted literals with backslash escapes) can be chosen. In Pascal style a
// text's mode directives ({$mode objfpc}, {$modeswitch nestedcomments}) make brace and
// parenthesis-asterisk comments nest from where they stand, as the compiler reads them. Beside the
// pull of every token there is a pull of the string literals alone, which jumps between tokens
// from one character or pair of characters that can open a literal or a comment to the next.

#ifndef QUARRIN_SCANNER_H_
#define QUARRIN_SCANNER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

/// The kind of a token.
enum TTokenType : std::uint8_t {
  ttNone,         ///< no token: the text ended before one was complete
  ttSpecialChar,  ///< a single character that stands alone as a token
  ttString,       ///< a string literal; the text is its content without the quotes
  ttNumber,       ///< decimal digits with at most one period
  ttIdentifier,   ///< a letter or underscore followed by letters, digits and underscores
};

/// One token as a plain value: where it begins, its kind and its text.
struct TToken {
  /// Line of the token's first character, counted from 1.
  std::int64_t Line = 0;
  /// Column of the token's first character, counted from 1 in UTF-16 code units.
  std::int64_t Col = 0;
  /// The kind of token.
  TTokenType TokenType = ttNone;
  /// The token's text.
  std::u16string Text;

  /// Returns Text with A..Z lowered to a..z; every other character is kept.
  std::u16string LowerCaseText() const;

  /// True when the token is the one special character ACh.
  bool IsSpecialChar(char16_t ACh) const {
    return TokenType == ttSpecialChar && Text.size() == 1 && Text[0] == ACh;
  }

  /// Compares all four fields.
  bool operator==(const TToken&) const = default;
};

/// A place in the text: its line and its column, both counted from 1, the column in UTF-16 code
/// units.
struct TTextPosition {
  std::int64_t Line = 0;
  std::int64_t Col = 0;
  bool operator==(const TTextPosition&) const = default;
};

/// A place between two tokens that a scanner can go back to (TScanner::Resume): where its reading
/// stood, and whether comments nested there.
struct TResumePoint {
  std::int64_t Index = 0;
  std::int64_t Line = 1;
  std::int64_t LineStart = 0;
  /// The character read last ended a token and is still to be handled as between tokens.
  bool Pushed = false;
  bool NestedComments = false;
};

/// Where a closed literal stands in its text: the offsets of its opening and closing quotes.
struct TLiteralSpan {
  std::size_t Open = 0;
  std::size_t Close = 0;
};

/// The characters that form a one-character token wherever a token may begin.
inline constexpr std::u16string_view SpecialChars = u"`-=[]\\;,.~!@#$%^&*()+|:<>?";

/// Every state of the scanner's machine, as X(Name): the class TScanner::TStateName (defined in
/// ScannerStates.h with its Step), its kind, the scanner's object of it and the engine's
/// dispatch to it all come from this one list.
#define QUARRIN_SCANNER_STATES(X) \
  X(Normal)                       \
  X(Pushed)                       \
  X(Slash)                        \
  X(Paren)                        \
  X(SlashComment)                 \
  X(BraceComment)                 \
  X(SlashAsteriskComment)         \
  X(AsteriskInComment)            \
  X(ParenAsteriskComment)         \
  X(AsteriskInParenComment)       \
  X(StringBegin)                  \
  X(StringEscape)                 \
  X(StringApostrophe)             \
  X(Number)                       \
  X(Identifier)

/// Turns a text into tokens; reusable for any number of texts. Three entry points pull from the
/// same state machine and give the same tokens: GetNextToken, its definition, one state step at
/// a time; NextToken, the same tokens from a faster loop; NextLiteral, the literals alone.
class TScanner {
 public:
  /// Creates a scanner in Pascal style with an empty text.
  TScanner();
  /// Frees the scanner and its states.
  virtual ~TScanner();

  /// Not copyable: the states point back at their scanner.
  TScanner(const TScanner&) = delete;
  /// Not copyable: the states point back at their scanner.
  TScanner& operator=(const TScanner&) = delete;

  /// Loads a new text and restarts scanning at line 1, with comments not nesting, whatever the
  /// previous text left open or switched.
  void SetText(std::u16string AText);
  /// SetText with the content of AText, exchanged rather than copied: AText receives the
  /// previous text, so that its storage can be filled with the next one.
  void SwapText(std::u16string& AText);
  /// Goes back to the start of the text loaded now, as SetText with that text would leave the
  /// scanner (line 1, comments not nesting), without copying or exchanging it.
  void Rewind();
  /// The text loaded by SetText or SwapText.
  const std::u16string& Text() const { return FText; }
  /// Scans up to the next token and returns a copy of it; ttNone once the text is exhausted.
  /// This is the definition of the tokens: it calls the current state's Scan, one step at a
  /// time, until a step records a token.
  TToken GetNextToken();
  /// Returns exactly the token GetNextToken would, but as the scanner's own token rather than a
  /// copy, so pulling tokens allocates nothing; it runs each state's steps in a loop of their
  /// own instead of one call through the state per step.
  const TToken& NextToken();
  /// Scans up to the next string literal and returns it: exactly the ttString tokens that
  /// NextToken returns, in the same order, each leaving IsEOF as NextToken leaves it. ttNone
  /// once the text is exhausted; what such a result holds besides its kind is unspecified.
  /// Between tokens it jumps to the next character that can lead to a literal or a comment.
  const TToken& NextLiteral();
  /// True once the end of the text has been read.
  bool IsEOF() const { return static_cast<std::size_t>(FIndex) > FText.size(); }

  /// Where the literal that NextLiteral or NextToken returned last ends: at its closing quote.
  /// Once the text is exhausted without one, where the closing quote would stand, just past
  /// the text's last character.
  TTextPosition LiteralEnd() const;
  /// Where the literal that NextLiteral or NextToken returned last stands, as offsets.
  TLiteralSpan LiteralSpan() const;
  /// The offset of the character at column ACol (from 1) of the line read last: where a token
  /// the last pull returned on that line begins.
  std::size_t OffsetInLine(std::int64_t ACol) const {
    return static_cast<std::size_t>(FLineStart + ACol - 1);
  }
  /// The place right after the token that a pull returned last (or the start of the text after
  /// SetText), to come back to with Resume; any other time, a logic_error.
  TResumePoint ResumePoint() const;
  /// Goes back (or on) to APoint, a place that ResumePoint gave for the text loaded now: the
  /// pulls go on from there as they went on from there before.
  void Resume(const TResumePoint& APoint);
  /// Once the text is exhausted inside a string literal, that literal as far as the text goes
  /// (ttString, the place of its opening quote, its text); a token of kind ttNone otherwise.
  /// The pulls drop such a literal.
  TToken OpenLiteral() const;
  /// OpenLiteral, its text moved out of the scanner rather than copied (a literal left open
  /// may run to the end of a large file); the scanner keeps none of its text afterwards.
  TToken TakeOpenLiteral();

  /// True for Pascal style (the default), false for the C-like style.
  bool PascalStyle() const { return FPascalStyle; }
  /// Selects the style; backslash escapes are on exactly when Pascal style is off.
  void SetPascalStyle(bool AValue);
  /// True when a backslash inside a string escapes the next character.
  bool UseStringEscape() const { return FUseStringEscape; }
  /// The token recorded last.
  const TToken& Token() const { return FToken; }
  /// Chooses the vectorised search (the default) or the plain loop to find runs of characters;
  /// the tokens are the same either way.
  void SetVectorSearch(bool AValue) { FVectorSearch = AValue; }

 private:
  /// Which of the state objects is current, so the engine can call its step directly.
  enum class TStateKind : std::uint8_t;
  /// Base of the states. The states are defined in ScannerStates.h, where each state class says
  /// what it stands for, and the engine that drives them in Scanner.cpp; they see the scanner's
  /// private members.
  class TState;
  template <class AStateClass, auto AKind>
  class TStateOf;
#define QUARRIN_SCANNER_STATE_CLASS(AName) class TState##AName;
  QUARRIN_SCANNER_STATES(QUARRIN_SCANNER_STATE_CLASS)
#undef QUARRIN_SCANNER_STATE_CLASS
  /// One object of every state class, owned by the scanner.
  struct TStates;
  /// The reading position while a state runs; reads the next character (NextChar).
  class TCursor;

  /// The character read last, or NUL before the first read and past the end.
  char16_t CurrentChar() const;
  /// The character after the one read last, without reading it; NUL at the end of the text.
  char16_t CharAfterCurrent() const;
  /// Column of the character read last; 0 before a line's first character.
  std::int64_t Col() const;
  /// Records a token.
  void SetToken(std::int64_t ALine, std::int64_t ACol, TTokenType ATokenType,
                std::u16string_view AText);
  /// Records a token of the one character ACh.
  void SetToken(std::int64_t ALine, std::int64_t ACol, TTokenType ATokenType, char16_t ACh);
  /// Records a token whose text is a state's buffer, taken over without copying.
  void SetToken(std::int64_t ALine, std::int64_t ACol, TTokenType ATokenType,
                std::u16string&& AText);
  /// Makes ANew the current state, then runs its entry action with the state left.
  template <class AStateClass>
  void SetState(AStateClass* ANew);

  /// Runs AState's steps for as long as it stays current and records no token.
  template <class AStateClass>
  void RunState(AStateClass* AState);
  /// Runs AState as RunState does if it is current, nothing is recorded and text is left;
  /// returns whether it ran.
  template <class AStateClass>
  bool RunIfCurrent(AStateClass* AState);
  /// Runs the current state up to its next token or change of state, as NextToken does.
  void RunCurrentState();
  /// The literal pull's skip: between tokens, or on the character that ended a token when it
  /// leads to no literal or comment, passes over everything up to the next character that can
  /// and lets the state between tokens handle it. Returns false, having done nothing, in any
  /// other place, where the current state must run.
  bool SkipToCandidate();
  /// Between tokens: the jump of SkipToCandidate, on a cursor of its own.
  void JumpToCandidate();

  /// The current state; always one of the state objects.
  TState* FState = nullptr;
  /// The class of the current state.
  TStateKind FStateKind;
  /// The text being scanned.
  std::u16string FText;
  /// Number of characters read since SetText.
  std::int64_t FIndex = 0;
  /// Line of the character read last.
  std::int64_t FLine = 0;
  /// FIndex at the last line end read (0 before any): the column of the character read last,
  /// 0 before a line's first character, is FIndex minus this.
  std::int64_t FLineStart = 0;
  /// The token recorded last.
  TToken FToken;
  /// The state objects.
  std::unique_ptr<TStates> FStates;
  /// Pascal style: apostrophe literals, brace and parenthesis-asterisk comments.
  bool FPascalStyle = true;
  /// Backslash escapes inside string literals.
  bool FUseStringEscape = false;
  /// Brace and parenthesis-asterisk comments nest, each in its own kind: off after SetText, and
  /// switched by the mode directives of the text.
  bool FNestedComments = false;
  /// Runs of characters are found with the vectorised search rather than the plain loop.
  bool FVectorSearch = true;
};

#endif  // QUARRIN_SCANNER_H_
