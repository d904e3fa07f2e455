// Fuzz target for the scanner, in both styles.
//
// Input: one byte of flags (bit 0: the first text in the C-like style, bit 1: the
// second), then the text as UTF-8, undecodable bytes kept as lone surrogates. The
// first 0xFF byte ends the first text and begins the second; without one, the
// second text is the first again. Both texts go through one scanner, and the
// second also through a fresh one, which must yield the same tokens.
//
// Every token is checked against the text alone: it lies inside the text at a
// line and column that agree with the text's line ends (CR, LF and CR LF each
// end one line), its text is what stands there (for a literal, what stands
// between its quotes with doubled apostrophes or escapes undone), tokens come in
// order without overlapping, and what lies between two tokens could begin none:
// blanks, comments (in Pascal style also those from a parenthesis-asterisk to the
// next asterisk-parenthesis, and brace and parenthesis comments nested in their own
// kind after a mode directive that makes them nest), and at the very end an unclosed
// literal or comment.
// So no character is skipped or read twice.
//
// GetNextToken, which runs the states one Scan at a time, is the definition of
// the tokens; the checks above hold it to the text. Both texts are also scanned
// with it on the plain loop in place of the vectorised search, with NextToken on
// either search, which must give the same tokens, each leaving the end of the text
// reached or not as the definition leaves it, and with the literal pull on either
// search, which must give exactly the definition's literals, the same way.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "Scanner.h"
#include "Utf8.h"

namespace {

constexpr char16_t kCR = 13;
constexpr char16_t kLF = 10;

bool IsDigit(char16_t ACh) {
  return ACh >= u'0' && ACh <= u'9';
}
bool IsLetter(char16_t ACh) {
  return (ACh >= u'A' && ACh <= u'Z') || (ACh >= u'a' && ACh <= u'z');
}
bool IsIdentChar(char16_t ACh) {
  return IsLetter(ACh) || IsDigit(ACh) || ACh == u'_';
}
bool IsSpecial(char16_t ACh) {
  return ACh != 0 && SpecialChars.find(ACh) != std::u16string_view::npos;
}

// A character that is a token of its own wherever a token may begin.
bool IsSingleToken(char16_t ACh, bool APascal) {
  if (IsSpecial(ACh)) return true;
  return APascal ? ACh == u'"' : (ACh == u'\'' || ACh == u'{');
}

// Where each line of a text begins, and where it ends.
class TLines {
 public:
  explicit TLines(const std::u16string& AText) : FSize(AText.size()) {
    FStarts.push_back(0);
    for (size_t I = 0; I < AText.size(); ++I) {
      if (AText[I] != kCR && AText[I] != kLF) continue;
      FEnds.push_back(I);
      if (AText[I] == kCR && I + 1 < AText.size() && AText[I + 1] == kLF) ++I;
      FStarts.push_back(I + 1);
    }
    FEnds.push_back(AText.size());
  }

  // The offset of the character at ALine, ACol, or SIZE_MAX when no character is there.
  size_t Offset(int64_t ALine, int64_t ACol) const {
    if (ALine < 1 || static_cast<size_t>(ALine) > FStarts.size() || ACol < 1) return SIZE_MAX;
    size_t Offset = FStarts[ALine - 1] + static_cast<size_t>(ACol) - 1;
    return Offset < FEnds[ALine - 1] ? Offset : SIZE_MAX;
  }

 private:
  size_t FSize;
  std::vector<size_t> FStarts, FEnds;
};

// Reads the literal whose opening quote is at AOpen: its text with doubled apostrophes
// (Pascal) or escapes (C-like) undone, and the offset after its closing quote. False when
// the text ends before the literal does.
bool ReadLiteral(const std::u16string& AText, size_t AOpen, bool APascal, std::u16string& AValue,
                 size_t& AEnd) {
  const char16_t Quote = APascal ? u'\'' : u'"';
  AValue.clear();
  for (size_t I = AOpen + 1; I < AText.size(); ++I) {
    char16_t Ch = AText[I];
    if (Ch == Quote) {
      if (APascal && I + 1 < AText.size() && AText[I + 1] == Quote) {
        AValue.push_back(Quote);
        ++I;
        continue;
      }
      AEnd = I + 1;
      return true;
    }
    if (!APascal && Ch == u'\\') {
      if (++I == AText.size()) return false;
      if (AText[I] == u'n')
        AValue += u"\r\n";
      else
        AValue.push_back(AText[I]);
      continue;
    }
    AValue.push_back(Ch);
  }
  return false;
}

// The model's reading of a mode directive: whether comments nest after a brace or
// parenthesis-asterisk comment whose text is ABody, with ANesting before it. A text beginning
// with a dollar sign, the name right after it, blanks, the argument; case is free.
bool ModelNestingAfter(const std::u16string& ABody, bool ANesting) {
  if (ABody.empty() || ABody[0] != u'$') return ANesting;
  auto Lower = [](char16_t ACh) {
    return ACh >= u'A' && ACh <= u'Z' ? static_cast<char16_t>(ACh + 32) : ACh;
  };
  size_t At = 1;
  auto Word = [&] {
    std::u16string Word;
    for (; At < ABody.size() && IsIdentChar(ABody[At]); ++At)
      Word.push_back(Lower(ABody[At]));
    return Word;
  };
  auto Blanks = [&] {
    while (At < ABody.size() && (ABody[At] == u' ' || (ABody[At] >= 9 && ABody[At] <= 13)))
      ++At;
  };
  const std::u16string Name = Word();
  Blanks();
  const std::u16string Argument = Word();
  if (Name == u"mode")
    return Argument.empty() ? ANesting : Argument == u"fpc" || Argument == u"objfpc";
  if (Name != u"modeswitch" || Argument != u"nestedcomments") return ANesting;
  Blanks();
  if (At < ABody.size() && ABody[At] == u'+') return true;
  if (At < ABody.size() && ABody[At] == u'-') return false;
  return At == ABody.size() ? true : ANesting;
}

// The end of the brace comment whose opener is at AOpen (the offset after its closer), or npos
// when it never closes. While ANesting, each left brace inside opens a level.
size_t BraceCommentEnd(const std::u16string& AText, size_t AOpen, bool ANesting) {
  size_t Depth = 1;
  for (size_t I = AOpen + 1; I < AText.size(); ++I) {
    if (AText[I] == u'{' && ANesting) ++Depth;
    if (AText[I] == u'}' && --Depth == 0) return I + 1;
  }
  return std::u16string::npos;
}

// The end of the parenthesis-asterisk comment whose opener is at AOpen, or npos, as the
// compiler finds it: after "(*", an asterisk then a parenthesis closes a level; an inner "(*"
// opens one, while ANesting, unless a parenthesis follows it (then its asterisk closes).
size_t ParenCommentEnd(const std::u16string& AText, size_t AOpen, bool ANesting) {
  size_t Depth = 1;
  enum { kNone, kAsterisk, kParen, kParenAsterisk } Seen = kNone;
  for (size_t I = AOpen + 2; I < AText.size(); ++I) {
    const char16_t Ch = AText[I];
    if (Seen == kParenAsterisk && Ch != u')' && ANesting) ++Depth;
    if (Ch == u')' && (Seen == kAsterisk || Seen == kParenAsterisk)) {
      if (--Depth == 0) return I + 1;
      Seen = kNone;
    } else if (Ch == u'*') {
      Seen = Seen == kParen ? kParenAsterisk : kAsterisk;
    } else {
      Seen = Ch == u'(' ? kParen : kNone;
    }
  }
  return std::u16string::npos;
}

// True when nothing in [AFrom, ATo) could begin a token: blanks, control characters and
// other characters that begin nothing, and whole comments. When AAtEnd (the stretch after
// the last token), a literal or comment that never closes may take the rest of the text.
// ANesting says whether brace and parenthesis-asterisk comments nest; the mode directives among
// the comments passed over switch it.
bool NothingBetween(const std::u16string& AText, size_t AFrom, size_t ATo, bool APascal,
                    bool AAtEnd, bool& ANesting) {
  const size_t Size = AText.size();
  for (size_t I = AFrom; I < ATo;) {
    char16_t Ch = AText[I];
    char16_t Next = I + 1 < Size ? AText[I + 1] : 0;
    size_t Close;
    if (APascal && (Ch == u'{' || (Ch == u'(' && Next == u'*'))) {
      const bool Brace = Ch == u'{';
      const size_t End =
          Brace ? BraceCommentEnd(AText, I, ANesting) : ParenCommentEnd(AText, I, ANesting);
      if (End == std::u16string::npos) return AAtEnd;
      const size_t BodyStart = I + (Brace ? 1 : 2);
      ANesting =
          ModelNestingAfter(AText.substr(BodyStart, End - (Brace ? 1 : 2) - BodyStart), ANesting);
      I = End;
    } else if (Ch == u'/' && Next == u'/') {
      Close = AText.find_first_of(u"\r\n", I + 2);
      if (Close == std::u16string::npos) return AAtEnd;
      I = Close + 1;
    } else if (Ch == u'/' && Next == u'*') {
      Close = AText.find(u"*/", I + 2);
      if (Close == std::u16string::npos) return AAtEnd;
      I = Close + 2;
    } else if (Ch == (APascal ? u'\'' : u'"')) {
      std::u16string Value;
      size_t End;
      return !ReadLiteral(AText, I, APascal, Value, End) && AAtEnd;
    } else if (Ch == u'/' || IsSingleToken(Ch, APascal) || IsIdentChar(Ch)) {
      return false;
    } else {
      ++I;
    }
    if (I > ATo) return false;  // a comment runs into the next token
  }
  return true;
}

// Checks one token against the text and returns the offset after it.
size_t CheckToken(const std::u16string& AText, const TLines& ALines, const TToken& AToken,
                  bool APascal) {
  size_t At = ALines.Offset(AToken.Line, AToken.Col);
  Check(At != SIZE_MAX, "the token's line and column lie inside the text");
  const std::u16string& Text = AToken.Text;
  auto Stands = [&](size_t AAt) { return AText.compare(AAt, Text.size(), Text) == 0; };
  auto After = [&](size_t AEnd) -> char16_t { return AEnd < AText.size() ? AText[AEnd] : 0; };
  switch (AToken.TokenType) {
    case ttSpecialChar:
      Check(Text.size() == 1 && AText[At] == Text[0], "a special character stands where it is");
      Check(IsSingleToken(Text[0], APascal) || Text[0] == u'/', "a special character is one");
      if (Text[0] == u'/')
        Check(After(At + 1) != u'/' && After(At + 1) != u'*', "a lone slash opens no comment");
      if (Text[0] == u'(' && APascal)
        Check(After(At + 1) != u'*', "a lone parenthesis opens no comment");
      return At + 1;
    case ttIdentifier: {
      Check(!Text.empty() && !IsDigit(Text[0]) && Stands(At), "an identifier stands where it is");
      for (char16_t Ch : Text)
        Check(IsIdentChar(Ch), "an identifier holds letters and digits");
      size_t End = At + Text.size();
      Check(!IsIdentChar(After(End)), "an identifier takes all of its characters");
      return End;
    }
    case ttNumber: {
      Check(!Text.empty() && IsDigit(Text[0]) && Stands(At), "a number stands where it is");
      size_t Dots = 0;
      for (char16_t Ch : Text) {
        Check(IsDigit(Ch) || Ch == u'.', "a number holds digits and a period");
        Dots += Ch == u'.';
      }
      Check(Dots <= 1, "a number holds at most one period");
      size_t End = At + Text.size();
      Check(!IsDigit(After(End)) && (Dots == 1 || After(End) != u'.'),
            "a number takes all of its characters");
      return End;
    }
    case ttString: {
      Check(AText[At] == (APascal ? u'\'' : u'"'), "a literal begins at its opening quote");
      std::u16string Value;
      size_t End;
      Check(ReadLiteral(AText, At, APascal, Value, End), "a literal has its closing quote");
      Check(Value == Text, "a literal's text is what stands between its quotes");
      return End;
    }
    case ttNone:
      break;
  }
  Check(false, "a token of a known kind");
  return 0;
}

bool SameToken(const TToken& A, const TToken& B) {
  return A.Line == B.Line && A.Col == B.Col && A.TokenType == B.TokenType && A.Text == B.Text;
}

// Scans AText to its end with AScanner, checking every token; returns the tokens. APrevious
// is the token the scanner recorded last before, which a ttNone result repeats.
std::vector<TToken> ScanAndCheck(TScanner& AScanner, const std::u16string& AText, bool APascal,
                                 TToken& APrevious) {
  AScanner.SetPascalStyle(APascal);
  Check(AScanner.PascalStyle() == APascal && AScanner.UseStringEscape() == !APascal,
        "escapes are on exactly in the C-like style");
  AScanner.SetText(AText);
  const TLines Lines(AText);
  std::vector<TToken> Tokens;
  size_t End = 0;
  size_t Calls = 0;
  bool Nesting = false;  // every text starts with comments not nesting
  while (!AScanner.IsEOF()) {
    Check(++Calls <= 2 * AText.size() + 2, "scanning ends");
    TToken Token = AScanner.GetNextToken();
    Check(SameToken(Token, AScanner.Token()), "the result is the token recorded");
    if (Token.TokenType == ttNone) {
      Check(AScanner.IsEOF(), "no token only at the end of the text");
      Check(Token.Line == APrevious.Line && Token.Col == APrevious.Col &&
                Token.Text == APrevious.Text,
            "the end repeats the previous token's position and text");
      break;
    }
    size_t At = Lines.Offset(Token.Line, Token.Col);
    Check(At != SIZE_MAX && At >= End, "tokens come in order without overlapping");
    Check(NothingBetween(AText, End, At, APascal, false, Nesting), "no token is passed over");
    End = CheckToken(AText, Lines, Token, APascal);
    Tokens.push_back(Token);
    APrevious = Token;
  }
  Check(NothingBetween(AText, End, AText.size(), APascal, true, Nesting),
        "no token is left at the end");
  TToken After = AScanner.GetNextToken();
  Check(After.TokenType == ttNone && AScanner.IsEOF() && After.Line == APrevious.Line &&
            After.Col == APrevious.Col && After.Text == APrevious.Text,
        "past the end nothing more comes");
  return Tokens;
}

// A token as a pull returns it, and whether the end of the text was reached by then.
struct TPulled {
  TToken Token;
  bool EOFAfter;
};

// The three ways to pull from a scanner.
enum class TPull { Definition, Tokens, Literals };

// Pulls every token of AText (with TPull::Literals, the literals) with a fresh scanner and
// returns them.
std::vector<TPulled> Pull(const std::u16string& AText, bool APascal, TPull APull,
                          bool AVectorSearch) {
  TScanner Scanner;
  Scanner.SetPascalStyle(APascal);
  Scanner.SetVectorSearch(AVectorSearch);
  Scanner.SetText(AText);
  std::vector<TPulled> Pulled;
  size_t Calls = 0;
  while (!Scanner.IsEOF()) {
    Check(++Calls <= 2 * AText.size() + 2, "scanning ends");
    const TToken Token = APull == TPull::Definition ? Scanner.GetNextToken()
                         : APull == TPull::Tokens   ? Scanner.NextToken()
                                                    : Scanner.NextLiteral();
    if (APull == TPull::Literals)
      Check(Token.TokenType == ttString || (Token.TokenType == ttNone && Scanner.IsEOF()),
            "the literal pull returns literals, and nothing only at the end");
    if (Token.TokenType != ttNone) Pulled.push_back({Token, Scanner.IsEOF()});
  }
  return Pulled;
}

std::vector<TPulled> LiteralsOf(const std::vector<TPulled>& ATokens) {
  std::vector<TPulled> Literals;
  for (const TPulled& Pulled : ATokens)
    if (Pulled.Token.TokenType == ttString) Literals.push_back(Pulled);
  return Literals;
}

bool SamePulls(const std::vector<TPulled>& A, const std::vector<TPulled>& B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I)
    if (!SameToken(A[I].Token, B[I].Token) || A[I].EOFAfter != B[I].EOFAfter) return false;
  return true;
}

// Checks that the definition on the plain loop gives the tokens AExpected that it gave on the
// vectorised search, that NextToken on either search gives the definition's tokens, and the
// literal pull on either search its literals.
void CheckOtherPulls(const std::u16string& AText, bool APascal,
                     const std::vector<TToken>& AExpected) {
  const std::vector<TPulled> Definition = Pull(AText, APascal, TPull::Definition, false);
  Check(Definition.size() == AExpected.size(),
        "the plain loop finds the tokens the vector search finds");
  for (size_t I = 0; I < Definition.size(); ++I)
    Check(SameToken(Definition[I].Token, AExpected[I]),
          "the plain loop finds the tokens the vector search finds");
  Check(SamePulls(Pull(AText, APascal, TPull::Tokens, true), Definition),
        "NextToken finds the definition's tokens (vectorised search)");
  Check(SamePulls(Pull(AText, APascal, TPull::Tokens, false), Definition),
        "NextToken finds the definition's tokens (plain loop)");
  const std::vector<TPulled> Literals = LiteralsOf(Definition);
  Check(SamePulls(Pull(AText, APascal, TPull::Literals, true), Literals),
        "the literal pull finds the definition's literals (vectorised search)");
  Check(SamePulls(Pull(AText, APascal, TPull::Literals, false), Literals),
        "the literal pull finds the definition's literals (plain loop)");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  if (ASize == 0) return 0;
  const bool FirstPascal = (AData[0] & 1) == 0;
  const bool SecondPascal = (AData[0] & 2) == 0;
  std::string_view Body(reinterpret_cast<const char*>(AData + 1), ASize - 1);
  size_t Split = Body.find('\xFF');
  std::u16string First = DecodeUtf8(Body.substr(0, Split), TInvalidBytes::Escape);
  std::u16string Second = Split == std::string_view::npos
                              ? First
                              : DecodeUtf8(Body.substr(Split + 1), TInvalidBytes::Escape);

  TScanner Reused;
  TToken Previous;
  std::vector<TToken> Tokens = ScanAndCheck(Reused, First, FirstPascal, Previous);
  CheckOtherPulls(First, FirstPascal, Tokens);
  std::vector<TToken> Again = ScanAndCheck(Reused, Second, SecondPascal, Previous);
  CheckOtherPulls(Second, SecondPascal, Again);

  TScanner Fresh;
  TToken None;
  std::vector<TToken> Once = ScanAndCheck(Fresh, Second, SecondPascal, None);
  Check(Again.size() == Once.size(), "a reused scanner finds the tokens a fresh one finds");
  for (size_t I = 0; I < Once.size(); ++I)
    Check(SameToken(Again[I], Once[I]), "a reused scanner finds the tokens a fresh one finds");
  return 0;
}
