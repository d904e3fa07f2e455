// Tests of where the scanner says a literal ends, and of the literal it hands over when the
// text ends inside one.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "Scanner.h"

namespace {

// One literal as a reader of the ends sees it.
struct TEndedLiteral {
  std::int64_t Line, Col, EndLine, EndCol;
  std::u16string Text;
  bool Closed;
  bool operator==(const TEndedLiteral&) const = default;
  friend void PrintTo(const TEndedLiteral& A, std::ostream* AOut) {
    *AOut << A.Line << ':' << A.Col << '-' << A.EndLine << ':' << A.EndCol << ' '
          << (A.Closed ? "closed" : "open") << " '" << std::string(A.Text.begin(), A.Text.end())
          << "'";
  }
};

std::vector<TEndedLiteral> LiteralsWithEnds(const std::u16string& AText, bool AFullPull) {
  TScanner Scanner;
  Scanner.SetText(AText);
  std::vector<TEndedLiteral> Result;
  for (;;) {
    const TToken& Token = AFullPull ? Scanner.NextToken() : Scanner.NextLiteral();
    if (Token.TokenType == ttNone && Scanner.IsEOF()) break;
    if (Token.TokenType != ttString) continue;
    const TTextPosition End = Scanner.LiteralEnd();
    Result.push_back({Token.Line, Token.Col, End.Line, End.Col, Token.Text, true});
  }
  const TToken Open = Scanner.OpenLiteral();
  if (Open.TokenType == ttString) {
    const TTextPosition End = Scanner.LiteralEnd();
    Result.push_back({Open.Line, Open.Col, End.Line, End.Col, Open.Text, false});
  }
  return Result;
}

}  // namespace

TEST(ScannerEndTest, LiteralsEndAtTheirClosingQuoteOrPastTheTextsEnd) {
  struct TCase {
    std::u16string Text;
    std::vector<TEndedLiteral> Expected;
  };
  const TCase Cases[] = {
      {u"x := 'ab';", {{1, 6, 1, 9, u"ab", true}}},
      {u"'ab'", {{1, 1, 1, 4, u"ab", true}}},
      {u"'it''s'", {{1, 1, 1, 7, u"it's", true}}},
      {u"''", {{1, 1, 1, 2, u"", true}}},
      // A line end right after the closing quote.
      {u"  'ab'\nx", {{1, 3, 1, 6, u"ab", true}}},
      {u"'a'\r\n'b'\r'c'\n",
       {{1, 1, 1, 3, u"a", true}, {2, 1, 2, 3, u"b", true}, {3, 1, 3, 3, u"c", true}}},
      // Across lines: the end is on the closing quote's own line.
      {u"x('a\r\n\r\nbc')", {{1, 3, 3, 3, u"a\r\n\r\nbc", true}}},
      {u"'a\nb'\n", {{1, 1, 2, 2, u"a\nb", true}}},
      // Open at the end: the text so far, ending where the quote would stand.
      {u"x := 'abc", {{1, 6, 1, 10, u"abc", false}}},
      {u"'a' 'b\ncd", {{1, 1, 1, 3, u"a", true}, {1, 5, 2, 3, u"b\ncd", false}}},
      {u"'it''", {{1, 1, 1, 6, u"it'", false}}},
      {u"'", {{1, 1, 1, 2, u"", false}}},
      {std::u16string(u"'x\0", 3), {{1, 1, 1, 4, std::u16string(u"x\0", 2), false}}},
      // A comment left open is no literal.
      {u"{ 'a'", {}},
  };
  for (const TCase& Case : Cases)
    for (bool FullPull : {false, true})
      EXPECT_EQ(LiteralsWithEnds(Case.Text, FullPull), Case.Expected)
          << std::string(Case.Text.begin(), Case.Text.end()) << (FullPull ? " (full)" : "");
}

TEST(ScannerEndTest, SetTextForgetsALiteralLeftOpen) {
  TScanner Scanner;
  Scanner.SetText(u"'open");
  while (Scanner.NextLiteral().TokenType != ttNone) {
  }
  EXPECT_EQ(Scanner.OpenLiteral().TokenType, ttString);
  Scanner.SetText(u"x");
  while (Scanner.NextLiteral().TokenType != ttNone) {
  }
  EXPECT_EQ(Scanner.OpenLiteral().TokenType, ttNone);
}

// A literal's span gives the offsets of both its quotes, in both pulls.
TEST(ScannerEndTest, ALiteralsSpanIsWhereItsQuotesStand) {
  const std::u16string Text = u"x := 'a''b' + {c} 'line\r\nnext';\n'' 'open";
  for (const bool FullPull : {false, true}) {
    TScanner Scanner;
    Scanner.SetText(Text);
    std::vector<std::u16string> Spans;
    for (;;) {
      const TToken& Token = FullPull ? Scanner.NextToken() : Scanner.NextLiteral();
      if (Token.TokenType == ttNone) break;
      if (Token.TokenType != ttString) continue;
      const TLiteralSpan Span = Scanner.LiteralSpan();
      Spans.push_back(Text.substr(Span.Open, Span.Close + 1 - Span.Open));
    }
    EXPECT_EQ(Spans, (std::vector<std::u16string>{u"'a''b'", u"'line\r\nnext'", u"''"}))
        << FullPull;
  }
}

// Going back to the place after any token gives the tokens that came after it again, each as
// it came, whichever pull took the scanner there and whatever it read since; the comments'
// nesting at that place comes back too.
TEST(ScannerEndTest, ResumingAfterATokenGivesTheSameTokensAgain) {
  const std::u16string Text =
      u"{$mode objfpc} a := 'x' { { } 'hidden' } + b(* (* *) 'h' *)12.5;\r\n"
      u"{$mode delphi} { { } 'y' c // 'z'\n'open";
  TScanner Scanner;
  Scanner.SetText(Text);
  std::vector<TToken> Tokens;
  std::vector<TResumePoint> After{Scanner.ResumePoint()};
  for (const TToken* Token = &Scanner.NextToken(); Token->TokenType != ttNone;
       Token = &Scanner.NextToken()) {
    Tokens.push_back(*Token);
    After.push_back(Scanner.ResumePoint());
  }
  const TToken Open = Scanner.OpenLiteral();
  for (std::size_t From = 0; From < After.size(); ++From) {
    // Read on somewhere else first, by the literal pull.
    Scanner.Resume(After[After.size() / 2]);
    Scanner.NextLiteral();
    Scanner.Resume(After[From]);
    std::vector<TToken> Again;
    for (const TToken* Token = &Scanner.NextToken(); Token->TokenType != ttNone;
         Token = &Scanner.NextToken())
      Again.push_back(*Token);
    EXPECT_EQ(Again, std::vector<TToken>(Tokens.begin() + From, Tokens.end())) << From;
    EXPECT_EQ(Scanner.OpenLiteral(), Open) << From;
  }
}
