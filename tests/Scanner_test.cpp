/*
 * Pins down what TScanner hands out for a text: kinds, texts, positions, and the moment the end is
 * reached. GetNextToken serves as the definition, and NextToken and NextLiteral, with the
 * vectorised search and with the plain loop, are held to what it gives. Token tables run through
 * ExpectScans and ScanAll; literal tables run through PullLiterals and ExpectLiteralPullAgrees. A
 * scanner gets its style first, then a text, and is then pulled until IsEOF is true. The lifecycle
 * tests check that SetText, SwapText and Rewind carry no open literal, open comment, nesting or
 * line count over into the next scan.
 */
#include "Scanner.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

using namespace std::string_literals;

// Lets failures show tokens as kind, line:column and text.
void PrintTo(const TToken& AToken, std::ostream* AOs) {
  // Indexed directly by TokenType, so the names must stand in the order of the enumerators'
  // values, and a new kind needs its name here or the lookup runs past the array. The function
  // stays outside the unnamed namespace because GoogleTest finds PrintTo by argument-dependent
  // lookup, in the namespace of TToken.
  static const char* const kKinds[] = {"None", "Special", "String", "Number", "Identifier"};
  *AOs << kKinds[AToken.TokenType] << ' ' << AToken.Line << ':' << AToken.Col << ' '
       << testing::PrintToString(AToken.Text);
}

namespace {

enum TStyle { kPascal, kCLike };

// One row of a token table. Expected lists line, column, kind and text of each token in order,
// with lines and columns counted from 1 and a literal placed at its opening quote.
struct TScanCase {
  const char* Name;
  TStyle Style;
  // A plain u"" literal converts through a pointer and stops at the first NUL, so texts that
  // contain one are written with the s suffix, which keeps their full length.
  std::u16string Text;
  std::vector<TToken> Expected;
};

// Pulls every token of AText with GetNextToken, the definition of the tokens, or with
// AByNextToken with NextToken. A ttNone result is only acceptable once the text is exhausted.
std::vector<TToken> ScanAll(TScanner& AScanner, std::u16string AText, bool AByNextToken = false) {
  // A token needs at least one character of its own, so twice the length is a safe bound.
  const std::size_t MaxCalls = 2 * AText.size() + 2;
  // MaxCalls is computed before this line because the move leaves AText with an unspecified size.
  AScanner.SetText(std::move(AText));
  std::vector<TToken> Tokens;
  // IsEOF is false right after SetText, even for an empty text, so at least one pull happens. That
  // is why the bound has 2 added: an empty text gives 2 calls, and the nine units of "x := 'a';"
  // give 20.
  for (std::size_t Calls = 0; !AScanner.IsEOF(); ++Calls) {
    // Turns a scanner that stands still into a failed test instead of one that hangs or fills the
    // memory with tokens.
    if (Calls == MaxCalls) {
      ADD_FAILURE() << "the scanner does not reach the end of the text";
      break;
    }
    // Taken as a copy: NextToken returns a reference to the scanner's own token, which the next
    // pull overwrites.
    TToken Token = AByNextToken ? AScanner.NextToken() : AScanner.GetNextToken();
    if (Token.TokenType == ttNone) {
      EXPECT_TRUE(AScanner.IsEOF()) << "ttNone returned before the end of the text";
    } else {
      // Results of kind ttNone are left out, so the tables list real tokens and need no closing
      // entry.
      Tokens.push_back(Token);
    }
  }
  return Tokens;
}

// Each case's tokens, from the definition and from NextToken on either search.
void ExpectScans(const std::vector<TScanCase>& ACases) {
  // Each case runs three times on separate scanners, so neither a style nor a position can leak
  // from one run to the next. The trace adds the case's name to a failure, which would otherwise
  // show nothing but token lists.
  for (const TScanCase& Case : ACases) {
    SCOPED_TRACE(Case.Name);
    TScanner Scanner;
    Scanner.SetPascalStyle(Case.Style == kPascal);
    EXPECT_EQ(ScanAll(Scanner, Case.Text), Case.Expected);
    // Both searches must give the same tokens. Without this loop the search that is not the
    // default would go untested on the tables.
    for (bool VectorSearch : {true, false}) {
      TScanner Fast;
      Fast.SetPascalStyle(Case.Style == kPascal);
      Fast.SetVectorSearch(VectorSearch);
      EXPECT_EQ(ScanAll(Fast, Case.Text, true), Case.Expected)
          << "NextToken, " << (VectorSearch ? "vectorised search" : "plain loop");
    }
  }
}

// In "x := 'a';" the colon at 3 and the equals sign at 4 are two tokens, as the scanner joins no
// operators. The literal stands at 6, the column of its quote, and its text leaves the quotes out;
// the semicolon follows the closing quote at 9.
TEST(ScannerTokens, SplitsStatementsIntoTokensAtTheirFirstCharacter) {
  ExpectScans({
      {"assignment of a literal",
       kPascal,
       u"x := 'a';",
       {{1, 1, ttIdentifier, u"x"},
        {1, 3, ttSpecialChar, u":"},
        {1, 4, ttSpecialChar, u"="},
        {1, 6, ttString, u"a"},
        {1, 9, ttSpecialChar, u";"}}},
      {"identifier then literal",
       kPascal,
       u"abc'x'",
       {{1, 1, ttIdentifier, u"abc"}, {1, 4, ttString, u"x"}}},
      {"number then special",
       kPascal,
       u"3;",
       {{1, 1, ttNumber, u"3"}, {1, 2, ttSpecialChar, u";"}}},
      {"C-like assignment",
       kCLike,
       u"s = \"a\";",
       {{1, 1, ttIdentifier, u"s"},
        {1, 3, ttSpecialChar, u"="},
        {1, 5, ttString, u"a"},
        {1, 8, ttSpecialChar, u";"}}},
  });
}

// The first period belongs to the number whatever follows it, so "1..9" gives "1." at 1, a period
// at 3 and "9" at 4 rather than a range. In "1.2.3" the second period ends the number and is a
// token itself, and the digits after it begin a new number. Signs and exponents stay separate:
// "1e5" is the number 1 and the identifier e5.
TEST(ScannerTokens, NumbersAreDigitsWithAtMostOnePeriod) {
  ExpectScans({
      {"second period ends the number",
       kPascal,
       u"1.2.3",
       {{1, 1, ttNumber, u"1.2"}, {1, 4, ttSpecialChar, u"."}, {1, 5, ttNumber, u"3"}}},
      {"range keeps the first period",
       kPascal,
       u"1..9",
       {{1, 1, ttNumber, u"1."}, {1, 3, ttSpecialChar, u"."}, {1, 4, ttNumber, u"9"}}},
      {"trailing period at end of text", kPascal, u"7.", {{1, 1, ttNumber, u"7."}}},
      {"letters follow", kPascal, u"12ab", {{1, 1, ttNumber, u"12"}, {1, 3, ttIdentifier, u"ab"}}},
      {"underscore follows",
       kPascal,
       u"12_ab",
       {{1, 1, ttNumber, u"12"}, {1, 3, ttIdentifier, u"_ab"}}},
      {"no sign", kPascal, u"-5", {{1, 1, ttSpecialChar, u"-"}, {1, 2, ttNumber, u"5"}}},
      {"no exponent", kPascal, u"1e5", {{1, 1, ttNumber, u"1"}, {1, 2, ttIdentifier, u"e5"}}},
      {"no leading period", kPascal, u".5", {{1, 1, ttSpecialChar, u"."}, {1, 2, ttNumber, u"5"}}},
  });
}

TEST(ScannerTokens, IdentifiersAreAsciiLettersDigitsAndUnderscores) {
  ExpectScans({
      {"case is kept, digits and underscores inside",
       kPascal,
       u"_a1 MixedCase_2",
       {{1, 1, ttIdentifier, u"_a1"}, {1, 5, ttIdentifier, u"MixedCase_2"}}},
      {"a letter outside ASCII ends the identifier and is skipped",
       kPascal,
       u"caf\u00e9s",
       {{1, 1, ttIdentifier, u"caf"}, {1, 5, ttIdentifier, u"s"}}},
      {"special character ends the identifier",
       kPascal,
       u"a.b",
       {{1, 1, ttIdentifier, u"a"}, {1, 2, ttSpecialChar, u"."}, {1, 3, ttIdentifier, u"b"}}},
  });
}

// The slash, the quotes and the braces are not in this set although they can be special tokens
// too: what they mean depends on the next character or on the style, and the tests below cover
// them.
TEST(ScannerTokens, SpecialCharactersAreExactlyTheTwentySixPunctuationMarks) {
  // Written out character by character, so that a character lost from (or added to) the set
  // shows here and not only in tests that build their expectation from the set itself.
  const std::u16string Marks = u"`-=[]\\;,.~!@#$%^&*()+|:<>?";
  ASSERT_EQ(Marks.size(), 26u);
  // Compares the order as well as the members, which the test after this one relies on when it
  // scans the set with no blanks between.
  EXPECT_EQ(std::u16string(SpecialChars), Marks);
  std::vector<TToken> Expected;
  for (std::size_t I = 0; I < Marks.size(); ++I)
    Expected.push_back(
        {1, static_cast<std::int64_t>(2 * I + 1), ttSpecialChar, Marks.substr(I, 1)});
  std::u16string Spaced;
  // The blanks keep neighbouring marks from being read together as a comment opener.
  for (char16_t Mark : Marks)
    Spaced += {Mark, u' '};
  ExpectScans({{"Pascal", kPascal, Spaced, Expected}, {"C-like", kCLike, Spaced, Expected}});
}

TEST(ScannerTokens, EverySpecialCharacterIsATokenOfItsOwnInBothStyles) {
  std::vector<TToken> Expected;
  for (std::size_t I = 0; I < SpecialChars.size(); ++I) {
    Expected.push_back(
        {1, static_cast<std::int64_t>(I + 1), ttSpecialChar, std::u16string(1, SpecialChars[I])});
  }
  ExpectScans({
      {"Pascal", kPascal, std::u16string(SpecialChars), Expected},
      {"C-like", kCLike, std::u16string(SpecialChars), Expected},
  });
}

// The quote that does not delimit literals in a style is a special character there. Braces are not
// symmetric: C-like "{a}" gives the left brace and the identifier, while the right brace gives
// nothing in either style.
TEST(ScannerTokens, QuotesAndBracesOutsideTheirRoleDependOnStyle) {
  ExpectScans({
      {"characters that begin nothing", kPascal, u" \t}\x7f\u00e9\u20ac", {}},
      {"characters that begin nothing, C-like", kCLike, u" \t}\x7f\u00e9\u20ac", {}},
      {"double quote is special in Pascal",
       kPascal,
       u"\"x\"",
       {{1, 1, ttSpecialChar, u"\""}, {1, 2, ttIdentifier, u"x"}, {1, 3, ttSpecialChar, u"\""}}},
      {"apostrophe is special in C-like",
       kCLike,
       u"'x'",
       {{1, 1, ttSpecialChar, u"'"}, {1, 2, ttIdentifier, u"x"}, {1, 3, ttSpecialChar, u"'"}}},
      {"left brace is special in C-like and the text after it is scanned",
       kCLike,
       u"{a}",
       {{1, 1, ttSpecialChar, u"{"}, {1, 2, ttIdentifier, u"a"}}},
      {"backslash outside a string is special", kPascal, u"\\", {{1, 1, ttSpecialChar, u"\\"}}},
      {"backslash outside a string is special, C-like",
       kCLike,
       u"\\",
       {{1, 1, ttSpecialChar, u"\\"}}},
  });
}

// Whether a slash opens a comment shows only in the character after it, so the scanner has already
// read that character when it returns the slash. The token must still carry the slash's position,
// even when a line end was read, as in "x/\r\ny" with the slash at 1:2. The character read must
// also begin the next token: in "/'s'/=" the literal starts at 2.
TEST(ScannerTokens, LoneSlashIsATokenAtItsOwnPosition) {
  ExpectScans({
      {"between identifiers",
       kPascal,
       u"a/b",
       {{1, 1, ttIdentifier, u"a"}, {1, 2, ttSpecialChar, u"/"}, {1, 3, ttIdentifier, u"b"}}},
      {"last character of the text",
       kPascal,
       u"a/",
       {{1, 1, ttIdentifier, u"a"}, {1, 2, ttSpecialChar, u"/"}}},
      {"before CR LF keeps the slash's line",
       kPascal,
       u"x/\r\ny",
       {{1, 1, ttIdentifier, u"x"}, {1, 2, ttSpecialChar, u"/"}, {2, 1, ttIdentifier, u"y"}}},
      {"the character after it starts the next token",
       kPascal,
       u"/'s'/=",
       {{1, 1, ttSpecialChar, u"/"},
        {1, 2, ttString, u"s"},
        {1, 5, ttSpecialChar, u"/"},
        {1, 6, ttSpecialChar, u"="}}},
  });
}

// Comments give no token but still move the position. In "{ { }x}" the first right brace, at 5,
// closes the comment, x follows at 6, and the last brace begins nothing. The literal rows check
// the reverse: comment openers between quotes are plain text.
TEST(ScannerComments, CommentsAndWhatTheyHoldProduceNoTokens) {
  ExpectScans({
      {"line comment ends at CR", kPascal, u"// 'no'\r\nx", {{2, 1, ttIdentifier, u"x"}}},
      {"line comment ends at a lone LF", kPascal, u"// 'no'\nx", {{2, 1, ttIdentifier, u"x"}}},
      {"line comment at end of text", kPascal, u"a// c", {{1, 1, ttIdentifier, u"a"}}},
      {"brace comment with a literal inside", kPascal, u"{ 'no' }x", {{1, 9, ttIdentifier, u"x"}}},
      {"braces do not nest", kPascal, u"{ { }x}", {{1, 6, ttIdentifier, u"x"}}},
      {"brace comment across lines", kPascal, u"{\n}x", {{2, 2, ttIdentifier, u"x"}}},
      {"quotes inside a slash-asterisk comment",
       kPascal,
       u"/* 'a' \"b\" */x",
       {{1, 14, ttIdentifier, u"x"}}},
      {"slash-asterisk comment across lines", kPascal, u"/*\r\n*/x", {{2, 3, ttIdentifier, u"x"}}},
      {"slash-asterisk comment, C-like", kCLike, u"/* \"a\" */x", {{1, 10, ttIdentifier, u"x"}}},
      {"two slashes inside a literal",
       kPascal,
       u"'//x' 'a{b}'",
       {{1, 1, ttString, u"//x"}, {1, 7, ttString, u"a{b}"}}},
      {"comment opener inside a C-like literal",
       kCLike,
       u"\"/*x*/\"",
       {{1, 1, ttString, u"/*x*/"}}},
  });
}

// The opener's asterisk must not serve as the closer's: in "(*) 'a' *) 'b'" the comment runs on to
// the closer at 9 and 10, and the literal found is 'b' at 12. After one asterisk a second must
// still count as a possible start of the closer, or "(***)" would stay open. With no directive the
// first closer ends the comment, so "(* (* *) *)" leaves an asterisk at 10 and a parenthesis at
// 11.
TEST(ScannerComments, ParenthesisAsteriskCommentEndsAtFirstAsteriskParenthesis) {
  ExpectScans({
      {"literal inside", kPascal, u"(* 'a' *) 'b'", {{1, 11, ttString, u"b"}}},
      {"apostrophe inside opens no literal",
       kPascal,
       u"(* don't *) x := 'ok';",
       {{1, 13, ttIdentifier, u"x"},
        {1, 15, ttSpecialChar, u":"},
        {1, 16, ttSpecialChar, u"="},
        {1, 18, ttString, u"ok"},
        {1, 22, ttSpecialChar, u";"}}},
      {"the opening asterisk does not close",
       kPascal,
       u"(*) 'a' *) 'b'",
       {{1, 12, ttString, u"b"}}},
      {"empty comment", kPascal, u"(**)x", {{1, 5, ttIdentifier, u"x"}}},
      {"three asterisks", kPascal, u"(***)x", {{1, 6, ttIdentifier, u"x"}}},
      {"two asterisks before the parenthesis", kPascal, u"(*a**)b", {{1, 7, ttIdentifier, u"b"}}},
      {"no nesting",
       kPascal,
       u"(* (* *) *)",
       {{1, 10, ttSpecialChar, u"*"}, {1, 11, ttSpecialChar, u")"}}},
      {"asterisk then other character stays in the comment",
       kPascal,
       u"(* * ) *)x",
       {{1, 10, ttIdentifier, u"x"}}},
      {"unclosed at the end takes the rest", kPascal, u"x (* * 'a'", {{1, 1, ttIdentifier, u"x"}}},
      {"unclosed, ending in an asterisk", kPascal, u"(* *", {}},
      {"a blank between is no comment",
       kPascal,
       u"( * 'a'",
       {{1, 1, ttSpecialChar, u"("}, {1, 3, ttSpecialChar, u"*"}, {1, 5, ttString, u"a"}}},
      {"opener inside a literal and a brace comment",
       kPascal,
       u"'(*' { (* } 'b'",
       {{1, 1, ttString, u"(*"}, {1, 13, ttString, u"b"}}},
      {"opener inside the other comments",
       kPascal,
       u"// (*\r\n/* (* */'b'",
       {{2, 9, ttString, u"b"}}},
      {"a brace inside opens nothing", kPascal, u"(* { *)'b'", {{1, 8, ttString, u"b"}}},
      {"asterisk-parenthesis outside a comment",
       kPascal,
       u"*)",
       {{1, 1, ttSpecialChar, u"*"}, {1, 2, ttSpecialChar, u")"}}},
      {"CR LF inside counts one line", kPascal, u"(*\r\n*)x", {{2, 3, ttIdentifier, u"x"}}},
      {"column after a comment over lines",
       kPascal,
       u"(* a\r\n\n  b *) 'c'",
       {{3, 8, ttString, u"c"}}},
      {"C-like: parenthesis and asterisk are code",
       kCLike,
       u"(*p) (* \"a\" *)",
       {{1, 1, ttSpecialChar, u"("},
        {1, 2, ttSpecialChar, u"*"},
        {1, 3, ttIdentifier, u"p"},
        {1, 4, ttSpecialChar, u")"},
        {1, 6, ttSpecialChar, u"("},
        {1, 7, ttSpecialChar, u"*"},
        {1, 9, ttString, u"a"},
        {1, 13, ttSpecialChar, u"*"},
        {1, 14, ttSpecialChar, u")"}}},
      {"C-like: apostrophes in it stay special",
       kCLike,
       u"(* don't *)",
       {{1, 1, ttSpecialChar, u"("},
        {1, 2, ttSpecialChar, u"*"},
        {1, 4, ttIdentifier, u"don"},
        {1, 7, ttSpecialChar, u"'"},
        {1, 8, ttIdentifier, u"t"},
        {1, 10, ttSpecialChar, u"*"},
        {1, 11, ttSpecialChar, u")"}}},
  });
}

// As with the slash, the character after a parenthesis is read before the parenthesis can be
// returned, and it must keep its full meaning. In "((*c*)/(*c*)x" the second parenthesis, read to
// settle the first, still opens a comment; the tokens are the parenthesis at 1, the slash at 7 and
// x at 13.
TEST(ScannerTokens, LoneLeftParenthesisIsATokenAtItsOwnPosition) {
  ExpectScans({
      {"the character after it starts the next token",
       kPascal,
       u"f('a')",
       {{1, 1, ttIdentifier, u"f"},
        {1, 2, ttSpecialChar, u"("},
        {1, 3, ttString, u"a"},
        {1, 6, ttSpecialChar, u")"}}},
      {"before a comment opener",
       kPascal,
       u"((*c*)/(*c*)x",
       {{1, 1, ttSpecialChar, u"("}, {1, 7, ttSpecialChar, u"/"}, {1, 13, ttIdentifier, u"x"}}},
      {"before a brace comment and a line comment",
       kPascal,
       u"({c}(//c",
       {{1, 1, ttSpecialChar, u"("}, {1, 5, ttSpecialChar, u"("}}},
      {"before CR LF keeps its line",
       kPascal,
       u"(\r\n*)",
       {{1, 1, ttSpecialChar, u"("}, {2, 1, ttSpecialChar, u"*"}, {2, 2, ttSpecialChar, u")"}}},
      {"last character of the text",
       kPascal,
       u"a(",
       {{1, 1, ttIdentifier, u"a"}, {1, 2, ttSpecialChar, u"("}}},
  });
}

TEST(ScannerComments, SlashAsteriskCommentEndsAtFirstAsteriskSlash) {
  // Shared by two rows, since this kind of comment is read alike in both styles.
  const std::vector<TToken> AfterTwoStars = {{1, 7, ttIdentifier, u"y"},
                                             {1, 8, ttSpecialChar, u"*"},
                                             {1, 9, ttSpecialChar, u"/"},
                                             {1, 10, ttIdentifier, u"z"}};
  ExpectScans({
      {"two asterisks before the slash", kPascal, u"/*x**/y*/z", AfterTwoStars},
      {"two asterisks before the slash, C-like", kCLike, u"/*x**/y*/z", AfterTwoStars},
      {"three asterisks before the slash",
       kPascal,
       u"/*x***/y*/z",
       {{1, 8, ttIdentifier, u"y"},
        {1, 9, ttSpecialChar, u"*"},
        {1, 10, ttSpecialChar, u"/"},
        {1, 11, ttIdentifier, u"z"}}},
      {"only asterisks", kPascal, u"/*****/x", {{1, 8, ttIdentifier, u"x"}}},
      {"empty comment", kPascal, u"/**/a", {{1, 5, ttIdentifier, u"a"}}},
      {"slash right after the opener is comment text",
       kPascal,
       u"/*/a*/b",
       {{1, 7, ttIdentifier, u"b"}}},
      {"opener and slash leave the comment open", kPascal, u"/*/a", {}},
      {"asterisk then other character stays in the comment",
       kPascal,
       u"/* * / */x",
       {{1, 10, ttIdentifier, u"x"}}},
  });
}

// An apostrophe in a literal either closes it or is the first of a doubled pair, and the character
// after it decides. That character has then been read and must begin the next token, as in
// "'a'b'c'" with b at 4. In "'a'''x" the apostrophes at 3 and 4 are a pair, the one at 5 closes,
// the text is a' and x stands at 6.
TEST(ScannerStrings, PascalLiteralsUseDoubledApostropheForOne) {
  ExpectScans({
      {"doubled apostrophe inside", kPascal, u"'It''s'", {{1, 1, ttString, u"It's"}}},
      {"empty literal", kPascal, u"''", {{1, 1, ttString, u""}}},
      {"literal of one apostrophe", kPascal, u"''''", {{1, 1, ttString, u"'"}}},
      {"doubled apostrophe before the closing one",
       kPascal,
       u"'a'''x",
       {{1, 1, ttString, u"a'"}, {1, 6, ttIdentifier, u"x"}}},
      {"apostrophes apart are two literals",
       kPascal,
       u"'a' 'b'",
       {{1, 1, ttString, u"a"}, {1, 5, ttString, u"b"}}},
      {"the character after the closing apostrophe starts the next token",
       kPascal,
       u"'a'b'c';'d'1'e'/",
       {{1, 1, ttString, u"a"},
        {1, 4, ttIdentifier, u"b"},
        {1, 5, ttString, u"c"},
        {1, 8, ttSpecialChar, u";"},
        {1, 9, ttString, u"d"},
        {1, 12, ttNumber, u"1"},
        {1, 13, ttString, u"e"},
        {1, 16, ttSpecialChar, u"/"}}},
      {"brace comment right after a literal",
       kPascal,
       u"'a'{c}d",
       {{1, 1, ttString, u"a"}, {1, 7, ttIdentifier, u"d"}}},
      {"backslash is ordinary text", kPascal, u"'a\\'", {{1, 1, ttString, u"a\\"}}},
      {"double quote is ordinary text",
       kPascal,
       u"'say \"hi\"'",
       {{1, 1, ttString, u"say \"hi\""}}},
  });
}

// Line ends inside a literal stay in its text unchanged and still advance the line: after
// "'a\r\nb' c" the identifier is at 2:4. A literal still open at the end gives no token from the
// pulls. "'a''" is such a case, since its last two apostrophes are a pair and none is left to
// close it.
TEST(ScannerStrings, LiteralsSpanLinesAndUnterminatedOnesSwallowTheRest) {
  ExpectScans({
      {"CR LF inside a literal",
       kPascal,
       u"'a\r\nb' c",
       {{1, 1, ttString, u"a\r\nb"}, {2, 4, ttIdentifier, u"c"}}},
      {"lone LF inside a literal",
       kPascal,
       u"'a\nb'c",
       {{1, 1, ttString, u"a\nb"}, {2, 3, ttIdentifier, u"c"}}},
      {"unterminated", kPascal, u"x 'abc\r\n  y", {{1, 1, ttIdentifier, u"x"}}},
      {"unterminated after a doubled apostrophe", kPascal, u"'a''", {}},
      {"unterminated, C-like", kCLike, u"\"abc\r\nd", {}},
  });
}

// Lower-case \n is the one escape here that gives two characters, CR and LF; after another
// backslash the character stands for itself, so \t gives t and \N gives N. Quotes are not doubled
// in this style, so four double quotes are two empty literals, at 1 and 3. A backslash as the last
// character leaves the literal open.
TEST(ScannerStrings, CLikeLiteralsResolveBackslashEscapes) {
  ExpectScans({
      {"backslash n is CR LF", kCLike, u"\"a\\nb\"", {{1, 1, ttString, u"a\r\nb"}}},
      {"escaped double quote", kCLike, u"\"a\\\"b\"", {{1, 1, ttString, u"a\"b"}}},
      {"escaped backslash", kCLike, u"\"\\\\\"", {{1, 1, ttString, u"\\"}}},
      {"other escapes give the character itself",
       kCLike,
       u"\"\\t\\N\\'\"",
       {{1, 1, ttString, u"tN'"}}},
      {"backslash at end of text", kCLike, u"\"abc\\", {}},
      {"apostrophes are ordinary text", kCLike, u"\"it''s\"", {{1, 1, ttString, u"it''s"}}},
      {"doubled double quotes are two literals",
       kCLike,
       u"\"\"\"\"",
       {{1, 1, ttString, u""}, {1, 3, ttString, u""}}},
      {"literal right after a literal",
       kCLike,
       u"\"a\"\"b\"x",
       {{1, 1, ttString, u"a"}, {1, 4, ttString, u"b"}, {1, 7, ttIdentifier, u"x"}}},
  });
}

TEST(ScannerPositions, LineEndsAndColumnsCountUtf16Units) {
  ExpectScans({
      {"CR LF", kPascal, u"a\r\nb", {{1, 1, ttIdentifier, u"a"}, {2, 1, ttIdentifier, u"b"}}},
      {"lone LF", kPascal, u"a\nb", {{1, 1, ttIdentifier, u"a"}, {2, 1, ttIdentifier, u"b"}}},
      {"lone CR", kPascal, u"a\rb", {{1, 1, ttIdentifier, u"a"}, {2, 1, ttIdentifier, u"b"}}},
      {"tab is one column", kPascal, u"\ta", {{1, 2, ttIdentifier, u"a"}}},
      {"empty lines with LF",
       kPascal,
       u"a\n\nb",
       {{1, 1, ttIdentifier, u"a"}, {3, 1, ttIdentifier, u"b"}}},
      {"CR then CR LF",
       kPascal,
       u"a\r\r\nb",
       {{1, 1, ttIdentifier, u"a"}, {3, 1, ttIdentifier, u"b"}}},
      {"LF then CR are two line ends",
       kPascal,
       u"a\n\rb",
       {{1, 1, ttIdentifier, u"a"}, {3, 1, ttIdentifier, u"b"}}},
      {"LF as the first character", kPascal, u"\n\r\nx", {{3, 1, ttIdentifier, u"x"}}},
      {"mixed line ends number every line once",
       kPascal,
       u"a\nb\r\nc\rd",
       {{1, 1, ttIdentifier, u"a"},
        {2, 1, ttIdentifier, u"b"},
        {3, 1, ttIdentifier, u"c"},
        {4, 1, ttIdentifier, u"d"}}},
      {"surrogate pair is two columns", kPascal, u"\U0001F600x", {{1, 3, ttIdentifier, u"x"}}},
  });
}

// A NUL must not be taken for the end of the text: it takes a column, ends an identifier or a
// number, and is kept inside a literal. "12\0" and "3" are written as two pieces because \03 in
// one piece would be read as a single octal escape.
TEST(ScannerPositions, NulInsideTheTextIsAnOrdinaryCharacter) {
  ExpectScans({
      {"skipped between tokens", kPascal, u"\0x"s, {{1, 2, ttIdentifier, u"x"}}},
      {"ends an identifier",
       kPascal,
       u"a\0b"s,
       {{1, 1, ttIdentifier, u"a"}, {1, 3, ttIdentifier, u"b"}}},
      {"ends a number",
       kPascal,
       u"12\0"
       u"3"s,
       {{1, 1, ttNumber, u"12"}, {1, 4, ttNumber, u"3"}}},
      {"ends a lone slash",
       kPascal,
       u"/\0x"s,
       {{1, 1, ttSpecialChar, u"/"}, {1, 3, ttIdentifier, u"x"}}},
      {"part of a literal",
       kPascal,
       u"'a\0b'c"s,
       {{1, 1, ttString, u"a\0b"s}, {1, 6, ttIdentifier, u"c"}}},
      {"escaped inside a C-like literal", kCLike, u"\"\\\0\""s, {{1, 1, ttString, u"\0"s}}},
      {"inside a comment", kPascal, u"{\0}x"s, {{1, 4, ttIdentifier, u"x"}}},
  });
}

// One text with the token its first pull must give. The flag tells whether a loop that tests IsEOF
// after that pull stops at once or has to pull again and get ttNone.
struct TEndCase {
  const char* Name;
  TStyle Style;
  std::u16string Text;
  TToken Expected;
  bool EOFWithToken;  // whether the call that returns the token already leaves IsEOF true
};

// Identifiers, numbers, a lone slash, and in the Pascal style a lone parenthesis or a literal, end
// only when the scanner sees what follows, so at the end of the text the same call discovers the
// end. A semicolon or a C-like literal is complete with its own last character, and the end is
// found by one more call. "'abc' " shows the middle way: the blank settles the literal, but the
// end still lies beyond it.
TEST(ScannerEndOfText, CallReturningTheLastTokenReachesTheEndOnlyIfTheTokenWasPending) {
  const std::vector<TEndCase> Cases = {
      {"identifier", kPascal, u"abc", {1, 1, ttIdentifier, u"abc"}, true},
      {"number", kPascal, u"12", {1, 1, ttNumber, u"12"}, true},
      {"lone slash", kPascal, u"/", {1, 1, ttSpecialChar, u"/"}, true},
      {"lone left parenthesis", kPascal, u"(", {1, 1, ttSpecialChar, u"("}, true},
      {"lone left parenthesis, C-like", kCLike, u"(", {1, 1, ttSpecialChar, u"("}, false},
      {"Pascal literal", kPascal, u"'abc'", {1, 1, ttString, u"abc"}, true},
      {"Pascal literal then space", kPascal, u"'abc' ", {1, 1, ttString, u"abc"}, false},
      {"C-like literal", kCLike, u"\"abc\"", {1, 1, ttString, u"abc"}, false},
      {"special character", kPascal, u";", {1, 1, ttSpecialChar, u";"}, false},
  };
  for (const TEndCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TScanner Scanner;
    Scanner.SetPascalStyle(Case.Style == kPascal);
    Scanner.SetText(Case.Text);
    EXPECT_EQ(Scanner.GetNextToken(), Case.Expected);
    EXPECT_EQ(Scanner.IsEOF(), Case.EOFWithToken);
    // Where the end was not reached with the token, exactly one further call must reach it and
    // return ttNone.
    if (!Case.EOFWithToken) {
      EXPECT_EQ(Scanner.GetNextToken().TokenType, ttNone);
      EXPECT_TRUE(Scanner.IsEOF());
    }
  }
}

// Callers may test IsEOF before the first pull: it stays false until a pull has met the end, even
// with nothing to read, so a loop on it runs once and must expect a ttNone.
TEST(ScannerEndOfText, EmptyTextNeedsOneCallToReachTheEnd) {
  TScanner Scanner;
  Scanner.SetText(u"");
  EXPECT_FALSE(Scanner.IsEOF());
  EXPECT_EQ(Scanner.GetNextToken().TokenType, ttNone);
  EXPECT_TRUE(Scanner.IsEOF());
}

// At the end only the kind changes to ttNone; line, column and text stay those of the last token.
// Callers must look at the kind before they use the rest.
TEST(ScannerEndOfText, NoneResultCarriesThePreviousTokensPositionAndText) {
  TScanner Scanner;
  Scanner.SetText(u"x :=\r\n  'abc'  ");
  TToken Token;
  do {
    Token = Scanner.GetNextToken();
  } while (Token.TokenType != ttString);

  // The literal stands at 2:3, after two blanks on the second line, and the pull that skips the
  // trailing blanks to the end must leave that position and the text abc in place.
  const TToken Expected = {2, 3, ttNone, u"abc"};
  EXPECT_EQ(Scanner.GetNextToken(), Expected);
  EXPECT_TRUE(Scanner.IsEOF());
  EXPECT_EQ(Scanner.GetNextToken(), Expected) << "calls after the end return at once";
  EXPECT_EQ(Scanner.Token(), Expected);

  // Loading a text keeps the last position and text; only the kind is reset.
  Scanner.SetText(u" ");
  EXPECT_EQ(Scanner.Token(), Expected);
  EXPECT_EQ(Scanner.GetNextToken(), Expected);
}

// SwapText exchanges the buffers, so the caller's string receives what the scanner held before. A
// new scanner holds an empty text, which is what the first swap hands back.
TEST(ScannerLifecycle, SwapTextHandsBackThePreviousTextAndRestartsAtLineOne) {
  TScanner Scanner;
  std::u16string Text = u"a\r\n'first' x";
  Scanner.SwapText(Text);
  EXPECT_EQ(Text, u"");
  // Stops with the blank after the closing apostrophe already read, so the swap below happens
  // while the scanner has a character in hand that belongs to the old text.
  while (Scanner.GetNextToken().TokenType != ttString) {
  }
  // Swapped in halfway through: the previous text comes back whole, and the new one is scanned
  // from its start, whatever the previous one left pending.
  Text = u"'second'";
  Scanner.SwapText(Text);
  EXPECT_EQ(Text, u"a\r\n'first' x");
  EXPECT_EQ(Scanner.GetNextToken(), (TToken{1, 1, ttString, u"second"}));
  Text = u"zz 42";
  Scanner.SwapText(Text);
  EXPECT_EQ(Text, u"'second'");
  EXPECT_EQ(Scanner.GetNextToken(), (TToken{1, 1, ttIdentifier, u"zz"}));
  EXPECT_EQ(Scanner.GetNextToken(), (TToken{1, 4, ttNumber, u"42"}));
}

// Position 0:0 marks a scanner that has returned no token yet, as lines and columns of real tokens
// start at 1. Pulling from the empty text keeps it and changes only IsEOF.
TEST(ScannerLifecycle, NewScannerIsPascalStyleWithAnEmptyText) {
  TScanner Scanner;
  EXPECT_TRUE(Scanner.PascalStyle());
  EXPECT_FALSE(Scanner.UseStringEscape());
  EXPECT_EQ(Scanner.Token(), (TToken{0, 0, ttNone, u""}));
  EXPECT_FALSE(Scanner.IsEOF());
  EXPECT_EQ(Scanner.GetNextToken(), (TToken{0, 0, ttNone, u""}));
  EXPECT_TRUE(Scanner.IsEOF());
}

// The style setter governs both properties: choosing a style also decides whether backslash
// escapes apply in literals, and switching back must restore the first state.
TEST(ScannerLifecycle, PascalStyleAndStringEscapeAlwaysDiffer) {
  TScanner Scanner;
  Scanner.SetPascalStyle(false);
  EXPECT_FALSE(Scanner.PascalStyle());
  EXPECT_TRUE(Scanner.UseStringEscape());
  Scanner.SetPascalStyle(true);
  EXPECT_TRUE(Scanner.PascalStyle());
  EXPECT_FALSE(Scanner.UseStringEscape());
}

TEST(ScannerLifecycle, NextTextStartsCleanWhateverThePreviousOneLeftOpen) {
  // Each first text stops inside a construct; the second text would lose its identifier to an
  // open comment, absorb it into an open literal, or show stale lines or buffers.
  const std::vector<std::pair<TStyle, std::u16string>> FirstTexts = {
      {kPascal, u"\r\n'abc"},   {kPascal, u"\r\n'abc''"}, {kPascal, u"\r\n{ open"},
      {kPascal, u"\r\n/* a *"}, {kPascal, u"\r\n(* a *"}, {kPascal, u"\r\n// open"},
      {kCLike, u"\r\n\"abc\\"}, {kCLike, u"\r\n\"abc"},   {kPascal, u"\r\nlong_identifier"},
  };
  const std::vector<TToken> Expected = {{1, 1, ttIdentifier, u"x"}, {1, 2, ttString, u"q"}};
  for (const auto& [Style, Text] : FirstTexts) {
    SCOPED_TRACE(testing::PrintToString(Text));
    TScanner Scanner;
    Scanner.SetPascalStyle(Style == kPascal);
    // The tokens are of no interest here; the scan runs the first text to its end and leaves its
    // construct open.
    ScanAll(Scanner, Text);
    // Some first texts need the C-like style, but the second text has an apostrophe literal, so
    // the style is set back before it is loaded.
    Scanner.SetPascalStyle(true);
    EXPECT_EQ(ScanAll(Scanner, u"x'q'"), Expected);
  }
}

// Unlike the test above, the first text is not read to its end: one literal has been pulled, the
// blank after it has been read, and an open literal still lies ahead. None of it may reach the
// second text.
TEST(ScannerLifecycle, NextTextStartsCleanWhenThePreviousOneWasLeftMidway) {
  TScanner Scanner;
  Scanner.SetText(u"'abc' 'def");
  EXPECT_EQ(Scanner.GetNextToken(), (TToken{1, 1, ttString, u"abc"}));
  EXPECT_EQ(ScanAll(Scanner, u"x'q'"),
            (std::vector<TToken>{{1, 1, ttIdentifier, u"x"}, {1, 2, ttString, u"q"}}));
}

// The tokens from where AScanner stands to the end of its text, pulled with GetNextToken or,
// with AByNextToken, with NextToken.
std::vector<TToken> RestOfText(TScanner& AScanner, bool AByNextToken) {
  // Loads no text, unlike ScanAll, so it can follow Rewind or a few single pulls. It has no bound
  // on the number of calls and relies on the scanner reaching the end.
  std::vector<TToken> Tokens;
  while (!AScanner.IsEOF()) {
    const TToken Token = AByNextToken ? AScanner.NextToken() : AScanner.GetNextToken();
    if (Token.TokenType != ttNone) Tokens.push_back(Token);
  }
  return Tokens;
}

// The first text shows stale nesting. Before the directive "{{}" is a whole comment and 'a' is a
// literal; after it braces nest and 'b' is hidden, so the tokens are a and x. Were nesting still
// on after Rewind, 'a' would vanish as well.
TEST(ScannerLifecycle, RewindRestartsTheTextItHoldsAsSetTextWould) {
  // Each text is left after every number of its tokens, and at its end; from the start again it
  // must give a fresh scanner's tokens: at line 1, with comments not nesting (the first one
  // nests only before its directive), with no literal or comment still open.
  const std::vector<std::pair<TStyle, std::u16string>> Texts = {
      {kPascal, u"{{}'a'} {$mode objfpc} {{}'b'} x"},
      {kPascal, u"a\r\n'b''c' 12.5 (* open"},
      {kPascal, u"x\n/ 'open"},
      {kCLike, u"\"e\\\"\" y { \"open\\"},
      {kPascal, u""},
  };
  for (const auto& [Style, Text] : Texts) {
    SCOPED_TRACE(testing::PrintToString(Text));
    TScanner Fresh;
    Fresh.SetPascalStyle(Style == kPascal);
    const std::vector<TToken> Expected = ScanAll(Fresh, Text);
    // Read after the scan has met the end. The texts that stop inside a literal give it here, and
    // a rewound scanner must arrive at the same one.
    const TToken ExpectedOpen = Fresh.OpenLiteral();
    for (bool ByNextToken : {false, true}) {
      // Runs up to and including the number of tokens, so Rewind is tried before the first pull,
      // between tokens, after the last token and at the end.
      for (std::size_t Stop = 0; Stop <= Expected.size(); ++Stop) {
        TScanner Scanner;
        Scanner.SetPascalStyle(Style == kPascal);
        Scanner.SetText(Text);
        // Remembers where the text lies in memory, so that the check below can tell a rewind of
        // the same buffer from a reload of an equal copy.
        const char16_t* const Held = Scanner.Text().data();
        // Adds 1 for a real token and 0 for ttNone. The loop ends because Stop is no larger than
        // the number of tokens the text holds.
        for (std::size_t Pulled = 0; Pulled < Stop;)
          Pulled +=
              (ByNextToken ? Scanner.NextToken() : Scanner.GetNextToken()).TokenType != ttNone;
        // The pull that returns the last token need not reach the end, for example when an open
        // literal follows it, so the rest is read to rewind from the end itself.
        if (Stop == Expected.size()) RestOfText(Scanner, ByNextToken);
        Scanner.Rewind();
        EXPECT_EQ(Scanner.Text().data(), Held) << "the text is kept where it is";
        EXPECT_EQ(Scanner.Token().TokenType, ttNone);
        EXPECT_EQ(RestOfText(Scanner, ByNextToken), Expected) << "stopped after " << Stop;
        EXPECT_EQ(Scanner.OpenLiteral(), ExpectedOpen) << "stopped after " << Stop;
      }
    }
  }
}

// Letters outside ASCII keep their case, and a NUL does not stop the conversion: the A after it is
// still lowered.
TEST(TokenLowerCaseText, LowersOnlyAsciiCapitals) {
  const std::vector<std::pair<std::u16string, std::u16string>> Cases = {
      {u"MiXeD_09", u"mixed_09"},
      {u"@AZ[`az{", u"@az[`az{"},  // neighbours of the two letter ranges stay
      {u"\u00c4\u00d6Stra\u00dfe", u"\u00c4\u00d6stra\u00dfe"},
      {u"\0A"s, u"\0a"s},
      {u"", u""},
  };
  for (const auto& [Text, Lowered] : Cases) {
    const TToken Token = {1, 1, ttIdentifier, Text};
    EXPECT_EQ(Token.LowerCaseText(), Lowered);
    EXPECT_EQ(Token.Text, Text) << "the token itself is unchanged";
  }
}

}  // namespace

// Tokens longer than the storage a token starts with alternate with short ones: each token's
// text must be its own, whichever buffer it ends up in, and pulling tokens by reference must
// give what GetNextToken gives.
TEST(ScannerEngine, LongAndShortTokensKeepTheirOwnTexts) {
  // The filled tokens have 70, 100, 66 and 65 units and stand among tokens of one or two, so a
  // text that kept part of an earlier, longer one would differ at once.
  const std::u16string Long(70, u'b'), Longer(100, u'c'), Digits(66, u'7'), Edge(65, u'e');
  const std::u16string Text =
      u"a " + Long + u" 'xy' '" + Longer + u"' " + Digits + u";" + Edge + u" z";
  // The column just past Long, which starts at 3: 3 + 70 = 73. The columns below count on from it:
  // a blank at 73, 'xy' at 74, and after its four units and a blank the next literal at 79. That
  // one takes 102 units with its quotes, so with the blank after it the digits start at 182, which
  // is 73 + 109.
  const int64_t AfterLong = 3 + 70;
  const std::vector<TToken> Expected = {
      {1, 1, ttIdentifier, u"a"},
      {1, 3, ttIdentifier, Long},
      {1, AfterLong + 1, ttString, u"xy"},
      {1, AfterLong + 6, ttString, Longer},
      {1, AfterLong + 109, ttNumber, Digits},
      {1, AfterLong + 175, ttSpecialChar, u";"},
      {1, AfterLong + 176, ttIdentifier, Edge},
      {1, AfterLong + 242, ttIdentifier, u"z"},
  };
  TScanner Copying;
  EXPECT_EQ(ScanAll(Copying, Text), Expected);

  TScanner Scanner;
  Scanner.SetText(Text);
  std::vector<TToken> Pulled;
  do {
    const TToken& Token = Scanner.NextToken();
    // The reference is the scanner's own token and not a temporary, so it is overwritten by the
    // next pull; the token is therefore copied into Pulled before the loop goes on.
    EXPECT_EQ(&Token, &Scanner.Token());
    if (Token.TokenType != ttNone) Pulled.push_back(Token);
  } while (!Scanner.IsEOF());
  EXPECT_EQ(Pulled, Expected);
}

namespace {

// A literal as a pull returns it, with whether the end of the text was reached by then.
struct TPulledLiteral {
  TToken Token;
  // Compared along with the token, because a faster pull must reach the end on the same call as
  // the definition, or loops that test IsEOF would behave differently with it.
  bool EOFAfter;
  bool operator==(const TPulledLiteral&) const = default;
};

// Stands in the unnamed namespace beside its type so that GoogleTest finds it there. The qualified
// call inside names the overload for TToken, which this function would otherwise hide from
// ordinary lookup.
void PrintTo(const TPulledLiteral& ALiteral, std::ostream* AOs) {
  ::PrintTo(ALiteral.Token, AOs);
  *AOs << (ALiteral.EOFAfter ? " (end)" : "");
}

// The three ways to pull from a scanner: GetNextToken, NextToken and NextLiteral.
enum class TPull { Definition, Tokens, Literals };

// The literals of AText as APull finds them, with the vectorised search or the plain loop.
std::vector<TPulledLiteral> PullLiterals(const std::u16string& AText, TStyle AStyle, TPull APull,
                                         bool AVectorSearch) {
  TScanner Scanner;
  Scanner.SetPascalStyle(AStyle == kPascal);
  Scanner.SetVectorSearch(AVectorSearch);
  Scanner.SetText(AText);
  std::vector<TPulledLiteral> Literals;
  for (std::size_t Calls = 0; !Scanner.IsEOF(); ++Calls) {
    // The same limit as in ScanAll: a pull that makes no headway fails the test instead of looping
    // on.
    if (Calls > 2 * AText.size() + 2) {
      ADD_FAILURE() << "the scanner does not reach the end of the text";
      break;
    }
    // Copied, since two of the pulls may refer to the scanner's own token and the copy outlives
    // the next call.
    const TToken Token = APull == TPull::Definition ? Scanner.GetNextToken()
                         : APull == TPull::Tokens   ? Scanner.NextToken()
                                                    : Scanner.NextLiteral();
    if (Token.TokenType == ttString) {
      // IsEOF is asked before the next pull, so the flag belongs to the call that returned this
      // literal.
      Literals.push_back({Token, Scanner.IsEOF()});
    } else if (APull == TPull::Literals) {
      // From the two full pulls other kinds are simply dropped. The literal pull has to skip them
      // itself, and may return ttNone only when the text is used up.
      EXPECT_EQ(Token.TokenType, ttNone) << "the literal pull returns literals only";
      EXPECT_TRUE(Scanner.IsEOF()) << "ttNone before the end of the text";
    }
  }
  return Literals;
}

// The literal pull and NextToken, each with either search, return the literals of the
// definition; so does the definition with the plain loop.
void ExpectLiteralPullAgrees(const std::u16string& AText, TStyle AStyle) {
  // The one result the five other combinations of pull and search are compared with. Agreement
  // alone does not show that the literals are right, so the tests with tables compare one pull
  // with written expectations too.
  const std::vector<TPulledLiteral> Defined = PullLiterals(AText, AStyle, TPull::Definition, true);
  EXPECT_EQ(PullLiterals(AText, AStyle, TPull::Definition, false), Defined)
      << "definition, plain loop";
  EXPECT_EQ(PullLiterals(AText, AStyle, TPull::Tokens, true), Defined) << "full pull, vectorised";
  EXPECT_EQ(PullLiterals(AText, AStyle, TPull::Tokens, false), Defined) << "full pull, plain loop";
  EXPECT_EQ(PullLiterals(AText, AStyle, TPull::Literals, true), Defined)
      << "literal pull, vectorised";
  EXPECT_EQ(PullLiterals(AText, AStyle, TPull::Literals, false), Defined)
      << "literal pull, plain loop";
}

// Searching ahead for the next quote or opener can go astray where one construct touches another:
// a quote right after a token, a line end whose LF is skipped, or an opener split between two
// blocks. With 15 blanks before "(*", the parenthesis is unit 16 and the asterisk unit 17, and a
// search that looked at pairs within a block would take 'no' for a literal instead of finding 'x'
// at 27.
TEST(ScannerLiteralPull, FindsTheLiteralsWhereAJumpCouldMissOrMisplaceThem) {
  const std::u16string Nul(1, u'\0'), Lead(1, char16_t{0xD800}), Trail(1, char16_t{0xDC00});
  struct TCase {
    const char* Name;
    TStyle Style;
    std::u16string Text;
    std::vector<TPulledLiteral> Expected;
  };
  const std::vector<TCase> Cases = {
      {"right after an identifier", kPascal, u"abc'x'", {{{1, 4, ttString, u"x"}, true}}},
      {"after a number with its period", kPascal, u"1.'x' ", {{{1, 3, ttString, u"x"}, false}}},
      {"after a number's second period", kPascal, u"1.2.'x'", {{{1, 5, ttString, u"x"}, true}}},
      {"after a lone slash", kPascal, u"a/'x'/", {{{1, 3, ttString, u"x"}, false}}},
      {"before a slash at the very end", kPascal, u"'x'/", {{{1, 1, ttString, u"x"}, false}}},
      {"CR read with a slash, its LF passed over",
       kPascal,
       u"a/\r\n'x'",
       {{{2, 1, ttString, u"x"}, true}}},
      {"CR read after a literal, its LF passed over",
       kPascal,
       u"'a'\r\n\n'b'",
       {{{1, 1, ttString, u"a"}, false}, {{3, 1, ttString, u"b"}, true}}},
      {"line comment ends at CR, its LF passed over",
       kPascal,
       u"// 'no'\r\n 'x'",
       {{{2, 2, ttString, u"x"}, true}}},
      {"line break just before an apostrophe",
       kPascal,
       u"a\r'b'\n'c'",
       {{{2, 1, ttString, u"b"}, false}, {{3, 1, ttString, u"c"}, true}}},
      {"NUL, non-ASCII and surrogates between tokens",
       kPascal,
       Nul + u"\u00e9\u0127\u8027" + Lead + Trail + u"'x'",
       {{{1, 7, ttString, u"x"}, true}}},
      {"text ends inside a comment", kPascal, u"'x' { 'y'", {{{1, 1, ttString, u"x"}, false}}},
      {"a doubled apostrophe, and a special between literals",
       kPascal,
       u"{c} 'a' ; 'b''c' ",
       {{{1, 5, ttString, u"a"}, false}, {{1, 11, ttString, u"b'c"}, false}}},
      {"parenthesis at the end of a block, asterisk at the start of the next",
       kPascal,
       std::u16string(15, u' ') + u"(* 'no' *) 'x'",
       {{{1, 27, ttString, u"x"}, true}}},
      {"slash at the end of a block, slash at the start of the next",
       kPascal,
       std::u16string(15, u' ') + u"// 'no'\r\n'x'",
       {{{2, 1, ttString, u"x"}, true}}},
      {"lone parenthesis right before an apostrophe",
       kPascal,
       u"f('x') (('y')",
       {{{1, 3, ttString, u"x"}, false}, {{1, 10, ttString, u"y"}, false}}},
      {"lone parentheses and slashes among the blocks",
       kPascal,
       u"a(b)/c(d / e) ( / ) (f(g(h(i(j)))) / (k) 'x'",
       {{{1, 42, ttString, u"x"}, true}}},
      {"a literal's end right before a comment opener",
       kPascal,
       u"'x'(*'no'*)'y'//'no'",
       {{{1, 1, ttString, u"x"}, false}, {{1, 12, ttString, u"y"}, false}}},
      {"parenthesis at the very end of the text, after a block",
       kPascal,
       u"'x'" + std::u16string(29, u' ') + u"(",
       {{{1, 1, ttString, u"x"}, false}}},
      {"parenthesis as the last of exactly sixteen units",
       kPascal,
       u"'x' " + std::u16string(15, u' ') + u"(",
       {{{1, 1, ttString, u"x"}, false}}},
      {"C-like: apostrophes and braces are passed over",
       kCLike,
       u"'a' {\"b\\n\"}/\"c\"",
       {{{1, 6, ttString, u"b\r\n"}, false}, {{1, 13, ttString, u"c"}, false}}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // The expected flags follow the definition as well: for "'x'/" the flag is false, because the
    // slash was read to settle the literal but still has to be returned as a token.
    EXPECT_EQ(PullLiterals(Case.Text, Case.Style, TPull::Literals, true), Case.Expected);
    ExpectLiteralPullAgrees(Case.Text, Case.Style);
  }
}

// A file's mode directives decide whether brace and parenthesis-asterisk comments nest. Every
// pull must read them alike: the table's literals, from the literal pull and from the others.
TEST(ScannerNesting, ModeDirectivesBetweenTokensSwitchNestingOfTheirOwnKind) {
  // In a nesting comment each inner opener needs its own closer: in the first row the brace at 24
  // closes the inner level, 'no' stays hidden, the brace at 31 closes the outer one, and 'yes' is
  // found at 33. Without nesting the brace at 24 would already end the comment. A directive counts
  // only as a comment of its own between tokens; inside a literal or another comment it is text.
  struct TCase {
    const char* Name;
    TStyle Style;
    std::u16string Text;
    std::vector<TPulledLiteral> Expected;
  };
  // The modes fpc and objfpc switch nesting on, while delphi or an unknown name switches it off.
  // One row is easy to misread: in a nesting comment "(*)" closes the current level instead of
  // opening another, so in "(* (*) 'a'" the comment is over at column 20 and 'a' at 22 is a
  // literal.
  const std::vector<TCase> Cases = {
      {"objfpc nests braces",
       kPascal,
       u"{$mode objfpc} { a { b } 'no' } 'yes'",
       {{{1, 33, ttString, u"yes"}, true}}},
      {"without a directive the first closer ends the comment",
       kPascal,
       u"{ a { b } 'no' } 'yes'",
       {{{1, 11, ttString, u"no"}, false}, {{1, 18, ttString, u"yes"}, true}}},
      {"fpc nests too", kPascal, u"{$mode fpc}{{}'no'}'yes'", {{{1, 20, ttString, u"yes"}, true}}},
      {"delphi after objfpc does not nest",
       kPascal,
       u"{$mode objfpc}{$mode delphi}{{}'a'}'b'",
       {{{1, 32, ttString, u"a"}, false}, {{1, 36, ttString, u"b"}, true}}},
      {"an unknown mode does not nest",
       kPascal,
       u"{$mode objfpc}{$mode xyz}{{}'a'}",
       {{{1, 29, ttString, u"a"}, false}}},
      {"the mode switch on, with and without a sign",
       kPascal,
       u"{$modeswitch nestedcomments}{{}'no'}{$modeswitch nestedcomments+}{{}'no'}'yes'",
       {{{1, 74, ttString, u"yes"}, true}}},
      {"the mode switch off",
       kPascal,
       u"{$mode objfpc}{$modeswitch nestedcomments-}{{}'a'}",
       {{{1, 47, ttString, u"a"}, false}}},
      {"the mode switch off with a blank before its sign",
       kPascal,
       u"{$mode objfpc}{$modeswitch NestedComments -}{{}'a'}",
       {{{1, 48, ttString, u"a"}, false}}},
      {"another mode switch changes nothing",
       kPascal,
       u"{$mode objfpc}{$modeswitch advancedrecords}{{}'no'}'yes'",
       {{{1, 52, ttString, u"yes"}, true}}},
      {"parenthesis-asterisk directive and comments",
       kPascal,
       u"(*$mode objfpc*) (* (* *) 'no' *) 'yes'",
       {{{1, 35, ttString, u"yes"}, true}}},
      {"parenthesis-asterisk comments without a directive",
       kPascal,
       u"(* (* *) 'a' *) 'b'",
       {{{1, 10, ttString, u"a"}, false}, {{1, 17, ttString, u"b"}, true}}},
      {"an asterisk-parenthesis closes even right after an inner opener",
       kPascal,
       u"{$mode objfpc}(* (*) 'a' (* (**) 'no' **(* *) 'no' *) 'b'",
       {{{1, 22, ttString, u"a"}, false}, {{1, 55, ttString, u"b"}, true}}},
      {"kinds never mix inside a nesting comment",
       kPascal,
       u"{$mode objfpc}{ (* } 'a' (* { *) 'b'",
       {{{1, 22, ttString, u"a"}, false}, {{1, 34, ttString, u"b"}, true}}},
      {"line and slash-asterisk comments never nest",
       kPascal,
       u"{$mode objfpc}/* /* */ 'a' */ // // \n'b'",
       {{{1, 24, ttString, u"a"}, false}, {{2, 1, ttString, u"b"}, true}}},
      {"a directive inside a literal changes nothing",
       kPascal,
       u"'{$mode objfpc}' {{}'a'}",
       {{{1, 1, ttString, u"{$mode objfpc}"}, false}, {{1, 21, ttString, u"a"}, false}}},
      {"a directive inside another comment changes nothing",
       kPascal,
       u"// {$mode objfpc}\r\n(* {$mode objfpc} *){{}'a'}",
       {{{2, 24, ttString, u"a"}, false}}},
      {"a directive nested in a comment changes nothing",
       kPascal,
       u"{$mode objfpc}{ {$mode delphi} }{{}'no'}'yes'",
       {{{1, 41, ttString, u"yes"}, true}}},
      {"an open nested comment takes the rest", kPascal, u"{$mode objfpc}{{}'no'", {}},
      {"an open nested parenthesis comment takes the rest",
       kPascal,
       u"(*$mode fpc*)(*(**)'no'",
       {}},
      {"letter case and blanks are free",
       kPascal,
       u"{$MODE ObjFPC}{$H+}{{}'no'}{$Mode\r\n\tDelphi }{{}'a'}{$MODESWITCH  NestedComments "
       u"}{{}'no'}",
       {{{2, 13, ttString, u"a"}, false}}},
      {"a blank before the dollar sign, or none before the name, makes no directive",
       kPascal,
       u"{ $mode objfpc}{$modeobjfpc}{$mode}{{}'a'}",
       {{{1, 39, ttString, u"a"}, false}}},
      {"the C-like style knows no directives",
       kCLike,
       u"{$mode objfpc} /* /* */ \"x\" */",
       {{{1, 25, ttString, u"x"}, false}}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EXPECT_EQ(PullLiterals(Case.Text, Case.Style, TPull::Literals, true), Case.Expected);
    ExpectLiteralPullAgrees(Case.Text, Case.Style);
  }
}

// The opener and the closer of an inner level, and the outer closer, on both sides of a block of
// sixteen units of the vectorised search.
TEST(ScannerNesting, InnerBracesAtEveryOffsetAroundTheSearchBlocks) {
  // Needed so that braces nest; without it the inner right brace would end the comment and 'no'
  // would be returned.
  const std::u16string Directive = u"{$mode objfpc}";
  for (std::size_t Offset = 0; Offset <= 40; ++Offset) {
    // Runs from no blanks to 16, so that neighbouring braces are tried both touching and a full
    // block apart, while Offset itself shifts the whole group.
    const std::u16string Gap(Offset % 17, u' ');
    const std::u16string Text = Directive + std::u16string(Offset, u' ') + u"{" + Gap + u"{" + Gap +
                                u"}" + Gap + u"'no'}'yes'";
    SCOPED_TRACE(testing::PrintToString(Text));
    // 'yes' is the last five units of the text, so it starts in column size - 4. With Offset 0 the
    // text has 27 units and the literal stands at 23.
    const std::int64_t Col = static_cast<std::int64_t>(Text.size()) - 4;
    EXPECT_EQ(PullLiterals(Text, kPascal, TPull::Literals, true),
              (std::vector<TPulledLiteral>{{{1, Col, ttString, u"yes"}, true}}));
    ExpectLiteralPullAgrees(Text, kPascal);
  }
}

// One scanner serves both texts. The first ends with nesting on; were that kept, "{{}'a'}" would
// be one comment and give nothing, but with nesting off the comment ends at 3 and 'a' is a literal
// at 4.
TEST(ScannerNesting, EachTextStartsWithNestingOff) {
  TScanner Scanner;
  for (bool ByNextToken : {false, true}) {
    EXPECT_EQ(ScanAll(Scanner, u"{$mode objfpc}", ByNextToken), std::vector<TToken>{});
    EXPECT_EQ(ScanAll(Scanner, u"{{}'a'}", ByNextToken),
              (std::vector<TToken>{{1, 4, ttString, u"a"}}));
  }
}

// Literals, comments and line ends at every offset around the widths of the vectorised search,
// so that each ends or begins on both sides of a block of sixteen units.
TEST(ScannerLiteralPull, AgreesWithTheFullPullAtEveryOffset) {
  // Some pieces are complete, and others leave a literal or a comment open or are half of an
  // opener, so that two of them together form constructs neither has alone. No expectation is
  // written for the combinations; the definition supplies it. The cost grows with the square of
  // the list: 29 pieces make 841 pairs at each of 67 offsets.
  const std::u16string Pieces[] = {
      u"'lit'", u"{c}",   u"// c\r\n", u"/* * */", u"\r\n",  u"\r",  u"\n",     u"'a''b'",
      u"x/",    u"1.5.",  u"'\r\n'",   u"{\r\n}",  u"/",     u"'",   u"{",      u"ident",
      u"\"q\"", u"\\'\\", u"\u0127",   u"\u8027",  u"''",    u"/*/", u"'\r'\n", u"(* ' *)",
      u"(",     u"*)",    u"(*)",      u"(**)",    u"(\r\n*"};
  // Seven units with no quote and no comment opener, so the scanner is still in plain code when
  // the first piece begins, while it has tokens of several kinds to pass.
  const std::u16string Filler = u"ab 12;\t";
  for (std::size_t Offset = 0; Offset <= 66; ++Offset) {
    std::u16string Prefix;
    // Repeats the filler and cuts it at exactly Offset units; an Offset of 9 gives the seven units
    // and then "ab".
    while (Prefix.size() < Offset)
      Prefix += Filler[Prefix.size() % Filler.size()];
    for (const std::u16string& First : Pieces) {
      // After the second piece come Offset / 3 more units of filler and then 'end', which shows
      // whether each pull is back in step with the definition once the pieces are behind it.
      for (const std::u16string& Second : Pieces) {
        // The second piece a few units after the first: both on one side of a block's end, or
        // one on each side.
        const std::u16string Text = Prefix + First + std::u16string(Offset % 5, u' ') + Second +
                                    Prefix.substr(0, Offset / 3) + u"'end'";
        SCOPED_TRACE(testing::PrintToString(Text));
        for (TStyle Style : {kPascal, kCLike})
          ExpectLiteralPullAgrees(Text, Style);
      }
    }
  }
}

}  // namespace

TEST(ScannerPositions, ColumnsBeyondTwoToTheThirtyFirstAreExact) {
  // A line of more than 2^31 units: a column held in 32 bits anywhere on the way would wrap.
  // The units are a brace comment, so the whole line is passed over in long runs; then a
  // literal (its column saved on entry) and a special character (the scanner's own column).
  if (sizeof(std::size_t) < 8) GTEST_SKIP() << "a text of 4 GiB needs a 64-bit process";
  // The 1 is widened before the shift, since 2^31 does not fit a 32-bit int.
  constexpr std::int64_t kLong = (std::int64_t{1} << 31) + 5;
  std::u16string Text(static_cast<std::size_t>(kLong), u' ');
  // Makes the whole line one comment: the brace opens in column 1 and closes in column kLong + 1.
  // A blank follows, so the literal's quote is at kLong + 3 and, after its three units, the
  // semicolon at kLong + 6.
  Text[0] = u'{';
  Text += u"} 'x';";
  TScanner Scanner;
  // Swapped in rather than set, so that the test does not hold a second copy of more than 4 GiB.
  Scanner.SwapText(Text);
  Text = std::u16string();
  EXPECT_EQ(Scanner.NextToken(), (TToken{1, kLong + 3, ttString, u"x"}));
  EXPECT_EQ(Scanner.NextToken(), (TToken{1, kLong + 6, ttSpecialChar, u";"}));
}
