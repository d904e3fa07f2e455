// Tests of the string constants as the compiler joins them, and of the resourcestring keys.

#include "Constants.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ConstantsByTokens.h"
#include "Scanner.h"
#include "Utf8.h"

namespace {

// to_string gives only ASCII digits and a minus sign, so widening each char to one UTF-16 unit
// keeps the text. Other UTF-8 text could not be converted this way.
std::u16string AsUtf16(std::int64_t ANumber) {
  const std::string Digits = std::to_string(ANumber);
  return std::u16string(Digits.begin(), Digits.end());
}

/// What a test expects of one constant: its text, its literals and its key.
struct TExpected {
  // The text once every piece is joined: quotes removed, doubled apostrophes made single,
  // character codes and known names replaced by what they stand for.
  std::u16string Value;
  // The zero-based number of the constant's first quoted literal, counted over all quoted literals
  // of the text and not over the constants.
  std::size_t FirstLiteral;
  // Counts the quoted literals alone. Character codes, carets, LineEnding and names of constants
  // add to Value but not to this count, so 'a'#13#10 has a count of 1.
  std::size_t LiteralCount;
  // Empty for a constant that is no resourcestring's value. The default lets a case leave it out,
  // and leaving it out still asserts that there is no key.
  std::u16string ResourceKey = {};

  bool operator==(const TExpected&) const = default;
};

// Copies the texts, so the result outlives the temporary list that callers pass in. Line and
// column are dropped here; AConstantIsWhereItsFirstPieceIs checks those.
std::vector<TExpected> Project(const TConstants& AConstants) {
  std::vector<TExpected> Result;
  for (const TConstant& C : AConstants)
    Result.push_back(
        {std::u16string(C.Value), C.FirstLiteral, C.LiteralCount, std::u16string(C.ResourceKey)});
  return Result;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TExpected. Without it a failed comparison would print the raw bytes of the struct instead of its
// values.
void PrintTo(const TExpected& AValue, std::ostream* AOut) {
  *AOut << '{' << EncodeUtf8(AValue.Value, false) << ", " << AValue.FirstLiteral << ", "
        << AValue.LiteralCount << ", " << EncodeUtf8(AValue.ResourceKey, false) << '}';
}

struct TCase {
  const char* Name;
  std::u16string Text;
  // The constants in the order of the text. An empty list asserts that the text has no constant at
  // all, as for a text of character codes alone.
  std::vector<TExpected> Expected;
};

/// The constants of AText as the list without the literals that are constants of their own
/// has them, with those literals filled in: the tiling that the whole list gives.
TConstants FillInLoneLiterals(const std::u16string& AText, const TConstants& AJoined) {
  TScanner Scanner;
  Scanner.SetText(AText);
  TConstants All;
  // Next is the first joined constant not yet placed, and Index is the number of the literal just
  // pulled. AJoined has to be in ascending order of FirstLiteral, since Next only moves forward.
  std::size_t Next = 0;
  std::size_t Index = 0;
  for (const TToken* Token = &Scanner.NextLiteral(); Token->TokenType == ttString;
       Token = &Scanner.NextLiteral(), ++Index) {
    // For 'a'; 'b' + 'c' the joined list holds one constant, first literal 1 and count 2. Literal
    // 0 matches nothing and is filled in alone; at literal 1 the joined constant is added; literal
    // 2 is already covered by it (1 + 2 > 2), so nothing is added.
    if (Next < AJoined.size() && AJoined[Next].FirstLiteral == Index) All.Add(AJoined[Next++]);
    // Has to follow the line above: a joined constant just added covers Index, which keeps the
    // literal from being added a second time. A literal filled in here gets an empty key, so a
    // resourcestring of a single literal must come from AJoined to have one.
    if (All.empty() || All.back().FirstLiteral + All.back().LiteralCount <= Index)
      All.Add({Index, 1, Token->Text, {}, Token->Line, Token->Col});
  }
  return All;
}

/// A literal as the tests compare them: its text, where it begins and where it ends.
std::u16string Describe(std::u16string_view AText, std::int64_t ALine, std::int64_t ACol,
                        TTextPosition AEnd) {
  // Gives text@line:column-line:column, so a literal a from 1:6 to 1:9 becomes a@1:6-1:9. With
  // everything in one string, a difference in text or in either position makes the comparison
  // fail.
  return std::u16string(AText) + u'@' + AsUtf16(ALine) + u':' + AsUtf16(ACol) + u'-' +
         AsUtf16(AEnd.Line) + u':' + AsUtf16(AEnd.Col);
}

/// The literals the literal pull gives for AText, and the one left open: what a search must
/// list.
std::vector<std::u16string> PulledLiterals(const std::u16string& AText) {
  TScanner Scanner;
  Scanner.SetText(AText);
  std::vector<std::u16string> Literals;
  // LiteralEnd is asked right after each pull, before the scanner moves on, so that it belongs to
  // the literal being described.
  for (const TToken* Token = &Scanner.NextLiteral(); Token->TokenType == ttString;
       Token = &Scanner.NextLiteral())
    Literals.push_back(Describe(Token->Text, Token->Line, Token->Col, Scanner.LiteralEnd()));
  // Asked only once the pull has run out. A token type of ttString says that a literal was left
  // open; the prefix "open " keeps it from being taken for a closed literal with the same text and
  // position.
  const TToken Open = Scanner.OpenLiteral();
  if (Open.TokenType == ttString)
    Literals.push_back(u"open " + Describe(Open.Text, Open.Line, Open.Col, Scanner.LiteralEnd()));
  return Literals;
}

/// The literals AList holds, and the one left open.
std::vector<std::u16string> Listed(const TLiteralList& AList) {
  std::vector<std::u16string> Literals;
  // Builds the same strings in the same order as PulledLiterals, so the two vectors can be
  // compared whole. Any change of format has to go through Describe, which both use.
  for (std::size_t I = 0; I < AList.Size(); ++I)
    Literals.push_back(Describe(AList.Text(AList[I]), AList[I].Line, AList[I].Col,
                                {AList[I].EndLine, AList[I].EndCol}));
  if (AList.Open.TokenType == ttString)
    Literals.push_back(u"open " +
                       Describe(AList.Open.Text, AList.Open.Line, AList.Open.Col, AList.OpenEnd));
  return Literals;
}

/// Holds the finder's fast reading of AText, with every constant listed and with the joined
/// ones alone, to the constants of the whole pass over its tokens, and the literals it lists
/// to the literal pull's.
void ExpectTheWholePassConstants(const std::u16string& AText, std::u16string_view AUnit = {}) {
  // The reference result comes from the separate reading by tokens and is computed once; both fast
  // readings below are held to it.
  const TConstants Expected = FindConstantsByTokens(AText, AUnit);
  TScanner Scanner;
  // The text is set once for both rounds. The second reading therefore starts from the scanner as
  // the first one left it, and must still read the text from its beginning.
  Scanner.SetText(AText);
  for (const TListedConstants List : {TListedConstants::lcAll, TListedConstants::lcJoined}) {
    TLiteralList Literals;
    TConstants Found = FindConstantsIn(Scanner, AUnit, List, &Literals);
    // The joined list leaves out literals that stand alone, so they are put back before the
    // comparison. The full list is compared as it is, without that help.
    if (List == TListedConstants::lcJoined) Found = FillInLoneLiterals(AText, Found);
    EXPECT_EQ(Found, Expected) << EncodeUtf8(AText, false);
    // Checked in both rounds, because the literal list must be complete even when the constants
    // list leaves the lone ones out. The text goes into the message since callers run this in a
    // loop, where the failing line does not tell which text it was.
    EXPECT_EQ(Listed(Literals), PulledLiterals(AText)) << EncodeUtf8(AText, false);
  }
}

/// Holds the whole pass, AFinder and the fast reading of ACase's text to what it expects.
void ExpectCase(TConstantFinder& AFinder, const TCase& ACase, std::u16string_view ADefaultUnit) {
  // Both this reading and the finder are held to the written expectation, which pins down the
  // result itself. The last call only holds the fast readings to the token pass, so alone it would
  // miss an error that both share.
  EXPECT_EQ(Project(FindConstantsByTokens(ACase.Text, ADefaultUnit)), ACase.Expected) << ACase.Name;
  EXPECT_EQ(Project(AFinder.Find(ACase.Text, ADefaultUnit)), ACase.Expected) << ACase.Name;
  ExpectTheWholePassConstants(ACase.Text, ADefaultUnit);
}

// N is deduced from the array, so a case added to a table is run without any count to keep in
// step.
template <std::size_t N>
void ExpectConstants(const TCase (&ACases)[N], std::u16string_view ADefaultUnit = {}) {
  // One finder serves all cases of a table. Constant names or a unit heading remembered from an
  // earlier text would show up as a wrong value or key in a later case.
  TConstantFinder Finder;
  for (const TCase& Case : ACases)
    ExpectCase(Finder, Case, ADefaultUnit);
}

}  // namespace

// To read the numbers, take the case with IpCRLF and Sep. The ', ' in the declaration is literal 0
// and a constant of its own; IpCRLF has no quoted literal, so it is not listed. The expression
// then starts at literal 1 and holds two literals, 'a' and 'b'. Sep adds its text but not its
// literal, which gives "a\r\nb, " with 1 and 2.
TEST(ConstantsTest, PiecesJoinAsTheCompilerJoinsThem) {
  const TCase Cases[] = {
      {"adjacent pieces", u"S := 'Line 1'#13#10'Line 2';", {{u"Line 1\r\nLine 2", 0, 2}}},
      {"joined by plus", u"S := 'Hello, ' + 'world';", {{u"Hello, world", 0, 2}}},
      {"decimal character", u"S := 'a'#9'b';", {{u"a\tb", 0, 2}}},
      {"hexadecimal character", u"S := 'a'#$0D#$0a#$FF;", {{u"a\r\n\u00FF", 0, 1}}},
      {"binary character", u"S := 'a'#%1101;", {{u"a\r", 0, 1}}},
      {"octal character", u"S := 'a'#&15;", {{u"a\r", 0, 1}}},
      {"character first", u"S := #13'a';", {{u"\ra", 0, 1}}},
      {"LineEnding and sLineBreak, any case",
       u"S := 'a' + LineEnding + 'b' + SLINEBREAK;",
       {{u"a\nb\n", 0, 2}}},
      {"a constant of the file's own",
       u"const IpCRLF = #13#10; Sep = ', '; begin S := 'a' + IpCRLF + 'b' + Sep; end.",
       {{u", ", 0, 1}, {u"a\r\nb, ", 1, 2}}},
      {"a constant of the file's own made of another",
       u"const CR = #13; CRLF = CR + #10; begin S := 'a' + CRLF; end.",
       {{u"a\r\n", 0, 1}}},
      {"another identifier ends the constant",
       u"S := 'Hello, ' + Name + '!' + '!';",
       {{u"Hello, ", 0, 1}, {u"!!", 1, 2}}},
      {"a call ends the constant",
       u"S := 'n = ' + IntToStr(N) + Format('%d', [N]);",
       {{u"n = ", 0, 1}, {u"%d", 1, 1}}},
      {"comments between pieces",
       u"S := 'a' {c} + (* c *) 'b' // c\r\n #13 /* c */ 'c';",
       {{u"ab\rc", 0, 3}}},
      {"across lines", u"S :=\r\n  'a' +\r\n  'b'\n  + 'c';", {{u"abc", 0, 3}}},
      {"characters after each line end and a pair",
       u"S := '\U0001F600' +\r#13 +\n#10 +\r\n#9;",
       {{u"\U0001F600\r\n\t", 0, 1}}},
      {"doubled apostrophe inside", u"S := 'It''s' + ' ok';", {{u"It's ok", 0, 2}}},
      {"only character constants is no text", u"S := #13#10; T := LineEnding;", {}},
      {"surrogate pair by code", u"S := 'a'#$1F600#128512;", {{u"a\U0001F600\U0001F600", 0, 1}}},
      {"the last character of the plane", u"S := 'a'#$FFFF;", {{u"a\uFFFF", 0, 1}}},
      {"the last character", u"S := 'a'#$10FFFF;", {{u"a\U0010FFFF", 0, 1}}},
      {"past U+10FFFF is no character", u"S := 'a'#$110000;", {{u"a", 0, 1}}},
      {"a digit that is none of the base's is no character", u"S := 'a'#&18;", {{u"a", 0, 1}}},
      {"digits cut by the scanner's token are no character",
       u"S := 'a'#$0DX'b';",
       {{u"a", 0, 1}, {u"b", 1, 1}}},
      {"a lone # is no character", u"S := 'a'#'b';", {{u"a", 0, 1}, {u"b", 1, 1}}},
      {"a name declared later is not known",
       u"begin S := 'a' + Later; end; const Later = 'b';",
       {{u"a", 0, 1}, {u"b", 1, 1}}},
      {"a constant not made of pieces alone is not known",
       u"const P = 'x' + Other; T: string = 'y'; begin S := 'a' + P + T; end.",
       {{u"x", 0, 1}, {u"y", 1, 1}, {u"a", 2, 1}}},
      {"a member of the constant's name is another identifier",
       u"const Sep = ', '; begin S := Obj.Sep + 'a'; end.",
       {{u", ", 0, 1}, {u"a", 1, 1}}},
      {"a literal is a constant of its own", u"S := 'a'; T := 'b'", {{u"a", 0, 1}, {u"b", 1, 1}}},
  };
  ExpectConstants(Cases);
}

// The character after the caret is taken in upper case and bit $40 of its code is flipped: ^M is
// $4D to $0D, ^1 is $31 to $71, which is q, and ^) is $29 to $69, which is i. After an operand
// such as P, F(Y) or A[1] the caret dereferences a pointer and ends the constant instead. The
// expected text that ends in ^@ is built with an explicit length of 5, since its last character is
// a null that a plain literal would lose.
TEST(ConstantsTest, ACaretAndTheCharacterAfterItAreAPiece) {
  const TCase Cases[] = {
      {"caret letters", u"S := 'a'^M^J'b';", {{u"a\r\nb", 0, 2}}},
      {"a lower-case letter is taken in upper case", u"S := 'a'^m^j;", {{u"a\r\n", 0, 1}}},
      {"punctuation", u"S := ^['[0m'^@;", {{std::u16string(u"\u001b[0m\0", 5), 0, 1}}},
      {"a digit, a caret, a blank and a brace the scanner passes over",
       u"S := 'a'^1^^^ ^}'b';",
       {{u"aq\u001e`=b", 0, 2}}},
      {"after an equals sign, a parenthesis, a comma and a plus",
       u"S := F(^M'x', ^J + 'y') + ^I'z'; T = ^G'w';",
       {{u"\rx", 0, 1}, {u"\ny", 1, 1}, {u"\tz", 2, 1}, {u"\aw", 3, 1}}},
      {"after a character constant, whatever its last token",
       u"S := #$0D^J'a'#13^)^M;",
       {{u"\r\na\ri\r", 0, 1}}},
      {"a constant of the file's own made of carets",
       u"const CRLF = ^M^J; begin S := 'a' + CRLF; end.",
       {{u"a\r\n", 0, 1}}},
      {"a pointer's caret is no character",
       u"S := P^ + 'x'; T := F(Y)^ + 'y'; U := A[1]^^ + 'z'; V := 'a' + LineEnding^ + 'b';",
       {{u"x", 0, 1}, {u"y", 1, 1}, {u"z", 2, 1}, {u"a\n", 3, 1}, {u"b", 4, 1}}},
      {"before a quote, a longer token, a comment or beyond ASCII a caret is none",
       u"S := 'a'^'b'; T := 'c'^Char; U := 'd'^{c}'e'; V := 'f'^(*c*)'g'; W := 'h'^12 + "
       u"'i'^\u00e9;",
       {{u"a", 0, 1},
        {u"b", 1, 1},
        {u"c", 2, 1},
        {u"d", 3, 1},
        {u"e", 4, 1},
        {u"f", 5, 1},
        {u"g", 6, 1},
        {u"h", 7, 1},
        {u"i", 8, 1}}},
      {"a type's caret makes no text", u"type PChar = ^Char; PT = ^T; PP = ^PT;", {}},
  };
  ExpectConstants(Cases);
}

// The nesting cases turn on { { } {$else} }. Where comments do not nest, the first closing brace
// ends the comment, {$else} is a real directive and 'a' and 'b' stay apart. Under {$mode objfpc}
// that brace only closes the inner level, so {$else} is comment text and the pieces join to "ab".
// A mode directive between the pieces changes this from there on.
TEST(ConstantsTest, AConditionalDirectiveEndsTheConstantBeforeIt) {
  const TCase Cases[] = {
      {"each branch is a constant of its own",
       u"S := {$IFDEF WINDOWS}'win'{$ELSE}'unix'{$ENDIF};",
       {{u"win", 0, 1}, {u"unix", 1, 1}}},
      {"a plus after a directive joins nothing",
       u"S := 'a' {$ifdef X} + 'b' {$endif};",
       {{u"a", 0, 1}, {u"b", 1, 1}}},
      {"a plus before a directive joins nothing",
       u"S := 'a' + {$ifdef X} 'b' {$else} 'c' {$endif} + 'd';",
       {{u"a", 0, 1}, {u"b", 1, 1}, {u"c", 2, 1}, {u"d", 3, 1}}},
      {"a directive before the first piece or after the last cuts nothing",
       u"S := {$ifdef X}'a' + 'b'{$endif};",
       {{u"ab", 0, 2}}},
      {"a look-alike in a literal is text", u"S := 'a' + '{$else}' + 'b';", {{u"a{$else}b", 0, 3}}},
      {"a look-alike in a line comment or a slash comment",
       u"S := 'a' // {$else}\n + 'b' /* {$else} */ 'c';",
       {{u"abc", 0, 3}}},
      {"a look-alike in a brace comment that does not nest",
       u"S := 'a' { {$else} + 'b';",
       {{u"ab", 0, 2}}},
      {"after a brace comment that does not nest, a directive",
       u"S := 'a' { { } {$else} } + 'b';",
       {{u"a", 0, 1}, {u"b", 1, 1}}},
      {"inside a nested brace comment, a look-alike",
       u"{$mode objfpc} S := 'a' { { } {$else} } + 'b';",
       {{u"ab", 0, 2}}},
      {"inside a nested parenthesis comment, a look-alike",
       u"{$mode objfpc} S := 'a' (* (* *) (*$else*) *) + 'b';",
       {{u"ab", 0, 2}}},
      {"an asterisk-parenthesis closes the level its opener's asterisk begins",
       u"{$mode objfpc} S := 'a' (* (*) (*$else*) + 'b';",
       {{u"a", 0, 1}, {u"b", 1, 1}}},
      {"a mode directive between the pieces stops the nesting after it",
       u"{$mode objfpc} S := 'a' {$mode delphi} { { } {$else} } + 'b';",
       {{u"a", 0, 1}, {u"b", 1, 1}}},
      {"a mode directive between the pieces starts the nesting after it",
       u"S := 'a' {$mode objfpc} { { } {$else} } + 'b';",
       {{u"ab", 0, 2}}},
      {"a constant's value that a directive cuts is no name's",
       u"const V = {$ifndef D}'.2'{$else}''{$endif}; W = {$ifdef D}'.3'{$endif};\n"
       u"begin S := 'x' + V; S := 'y' + W; end.",
       {{u".2", 0, 1}, {u"", 1, 1}, {u".3", 2, 1}, {u"x", 3, 1}, {u"y.3", 4, 1}}},
  };
  // In the last case V has a directive between its two branches, so its name has no value and 'x'
  // + V gives only "x". The directives of W stand around its single piece and cut nothing, so 'y'
  // + W gives "y.3", still with a count of 1.
  ExpectConstants(Cases);
}

// Each conditional directive, in either form and any case, ends a constant; every other comment
// and directive between two pieces joins them.
TEST(ConstantsTest, OnlyConditionalDirectivesEndAConstant) {
  // The word right after the $ decides, in any case, and whatever follows it, be it a condition, a
  // blank or a line end, makes no difference.
  const std::u16string Conditionals[] = {
      u"{$IFDEF X}",   u"{$ifndef X}", u"{$If defined(X)}", u"{$IFOPT R+}",
      u"{$ELSE}",      u"{$elseif Y}", u"{$EndIf}",         u"{$IFEND}",
      u"(*$ifdef X*)", u"(*$Else*)",   u"(*$ENDIF X *)",    u"{$else\n}",
  };
  // The near misses: a longer word that begins with a conditional's name, a blank before the $, an
  // empty directive, and directives that are not conditional, such as an include or a define.
  const std::u16string Others[] = {
      u"{$H+}",    u"{$I file.inc}", u"{$define X}", u"{$ifdefX}", u"{$elsewhere}",
      u"{ $else}", u"(* $endif *)",  u"{$}",         u"{}",        u"(**)",
  };
  TConstantFinder Finder;
  // The pieces stand side by side with no plus. Neighbours join by themselves, so what lies
  // between them is the only thing that can make two constants of them.
  for (const std::u16string& Directive : Conditionals)
    ExpectCase(Finder,
               {"conditional", u"S := 'a' " + Directive + u" 'b';", {{u"a", 0, 1}, {u"b", 1, 1}}},
               {});
  for (const std::u16string& Comment : Others)
    ExpectCase(Finder, {"other", u"S := 'a' " + Comment + u" 'b';", {{u"ab", 0, 2}}}, {});
}

TEST(ConstantsTest, AConstantIsWhereItsFirstPieceIs) {
  const TConstants Constants = FindConstants(u"S := x +\r\n  #13'a' +\n 'b';\r\n\tT := 'c'");
  // An assertion that stops the test, since the lines below index both elements.
  ASSERT_EQ(Constants.size(), 2u);
  EXPECT_EQ(Constants[0].Line, 2);
  EXPECT_EQ(Constants[0].Col, 3);
  EXPECT_EQ(Constants[1].Line, 4);
  EXPECT_EQ(Constants[1].Col, 7);
}

// A key is the unit's name, a period and the constant's name, all in lower case, and a dotted unit
// name keeps its periods. Without a heading or a given unit the key is the name alone, as r in the
// case with the lone literal. Only a whole value gets a key: one continued by an unknown
// identifier or cut by a directive has none, while the next name in the section is keyed again.
TEST(ConstantsTest, ResourcestringsAreKeyedByUnitAndName) {
  const TCase Cases[] = {
      {"unit heading, keyword in any case",
       u"unit LCLStrConsts; interface ResourceString rsMbYes = '&Yes';\r\n"
       u"  rsLines = 'a' + LineEnding + 'b'; implementation end.",
       {{u"&Yes", 0, 1, u"lclstrconsts.rsmbyes"}, {u"a\nb", 1, 2, u"lclstrconsts.rslines"}}},
      {"dotted unit name",
       u"unit laz.VirtualTrees; resourcestring SClipboardFailed = 'x';",
       {{u"x", 0, 1, u"laz.virtualtrees.sclipboardfailed"}}},
      {"program heading",
       u"program Demo(Input); resourcestring S = 'x'; begin end.",
       {{u"x", 0, 1, u"demo.s"}}},
      {"library heading",
       u"library My.Lib; resourcestring S = 'x'; begin end.",
       {{u"x", 0, 1, u"my.lib.s"}}},
      {"two sections in one unit",
       u"unit U; interface resourcestring A = 'x'; implementation\n"
       u"resourcestring B = 'y'; end.",
       {{u"x", 0, 1, u"u.a"}, {u"y", 1, 1, u"u.b"}}},
      {"a constant inside a routine's const is none",
       u"unit U; resourcestring A = 'x'; procedure P; const B = 'y'; begin end;",
       {{u"x", 0, 1, u"u.a"}, {u"y", 1, 1}}},
      {"a value that another identifier cuts short is none",
       u"unit U; resourcestring A = 'x' + Other; B = 'y';",
       {{u"x", 0, 1}, {u"y", 1, 1, u"u.b"}}},
      {"a section after a lone literal that follows a period",
       u"s := 'a' + 'b'. 'lone' resourcestring r = 'v';",
       {{u"ab", 0, 2}, {u"lone", 2, 1}, {u"v", 3, 1, u"r"}}},
      {"a literal in the section but not a value is none",
       u"unit U; resourcestring A = 'x'; 'y'; B = 'z';",
       {{u"x", 0, 1, u"u.a"}, {u"y", 1, 1}, {u"z", 2, 1, u"u.b"}}},
      {"values beginning with or made of carets",
       u"unit U; resourcestring A = ^M'x'; B = 'a'^M^J'b';",
       {{u"\rx", 0, 1, u"u.a"}, {u"a\r\nb", 1, 2, u"u.b"}}},
      {"a value that a directive cuts is no constant's",
       u"unit U; resourcestring A = {$ifdef X}'b'{$else}'c'{$endif}; B = 'a' {$ifndef X} + 'b' "
       u"{$endif}; C = 'd';",
       {{u"b", 0, 1}, {u"c", 1, 1}, {u"a", 2, 1}, {u"b", 3, 1}, {u"d", 4, 1, u"u.c"}}},
      {"directives before the value's first piece or after its last cut nothing",
       u"unit U; resourcestring A = {$ifdef X}'b'{$endif}; B = 'c'{$ifdef X}{$endif};",
       {{u"b", 0, 1, u"u.a"}, {u"c", 1, 1, u"u.b"}}},
  };
  ExpectConstants(Cases);
}

TEST(ConstantsTest, EachSectionOrRoutineKeywordClosesAResourcestringSection) {
  // Each element becomes a std::u16string here so that it can be joined with + below. The
  // upper-case END shows that the keywords match in any case.
  for (const std::u16string Keyword :
       {u"const", u"var", u"type", u"threadvar", u"label", u"begin", u"procedure", u"function",
        u"constructor", u"destructor", u"operator", u"class", u"implementation", u"initialization",
        u"finalization", u"exports", u"end", u"END"}) {
    // If the section stayed open past the keyword, B = 'y' would get the key u.b. The missing key
    // is what shows that the section was closed.
    const std::u16string Text = u"unit U; resourcestring A = 'x'; " + Keyword + u" B = 'y';";
    const std::vector<TExpected> Expected{{u"x", 0, 1, u"u.a"}, {u"y", 1, 1}};
    EXPECT_EQ(Project(FindConstants(Text)), Expected) << EncodeUtf8(Keyword, false);
  }
  // The same keyword as a member or an escaped identifier closes nothing.
  const std::vector<TExpected> Expected{{u"x", 0, 1, u"u.a"}, {u"y", 1, 1, u"u.c"}};
  // B has no literal and gives no constant, so C carries the proof: its key u.c shows that neither
  // &end nor the Type after a period closed the section.
  EXPECT_EQ(Project(FindConstants(u"unit U; resourcestring A = 'x'; &end; B = Obj.Type; C = 'y';")),
            Expected);
}

TEST(ConstantsTest, AFileWithoutHeadingTakesTheUnitItIsGiven) {
  const std::u16string Text = u"resourcestring S = 'x';";
  // The given unit is put in lower case just as one from a heading is.
  EXPECT_EQ(Project(FindConstants(Text, u"MyUnit")),
            (std::vector<TExpected>{{u"x", 0, 1, u"myunit.s"}}));
  // With no unit at all the key has no leading period either.
  EXPECT_EQ(Project(FindConstants(Text)), (std::vector<TExpected>{{u"x", 0, 1, u"s"}}));
}

// The constants hold every literal the literal pull gives, in order and once each, whatever
// the tokens around them.
TEST(ConstantsTest, ConstantsTileTheLiteralPull) {
  const std::u16string Texts[] = {
      u"S := 'a'#13 + 'b' + X + #10'c' {'no'} (* 'no' *) // 'no'\n 'd''e' + 'f'",
      u"#$0DX'a'#%12'b'#&19'c'#13.5'd'# 'e'#",
      u"const A = 'x'; A = A + 'y'; resourcestring A = A + A; begin 'z' + A end.",
      u"'a' + + 'b' ++ #13 'open",
      u"unit; program 'a'; library . 'b'",
      u"'a'^M^'b'^ 'c' {$ifdef X}'d'{$else}+'e'(*$endif*)^{'f'}'g'",
  };
  TScanner Scanner;
  for (const std::u16string& Text : Texts) {
    std::vector<std::u16string> Literals;
    Scanner.SetText(Text);
    // Collects the literals first, so that the constants can be laid over them by number below.
    for (const TToken* Token = &Scanner.NextLiteral(); Token->TokenType != ttNone;
         Token = &Scanner.NextLiteral())
      Literals.push_back(Token->Text);
    // The number of the first literal that no constant has covered yet.
    std::size_t Next = 0;
    for (const TConstant& Constant : FindConstants(Text)) {
      // Equality rules out both a gap and an overlap: each constant has to begin exactly where the
      // one before it ended.
      ASSERT_EQ(Constant.FirstLiteral, Next) << EncodeUtf8(Text, false);
      ASSERT_GE(Constant.LiteralCount, 1u);
      // Stops the test before the loop below could index past the pulled literals.
      ASSERT_LE(Next + Constant.LiteralCount, Literals.size());
      // Its literals stand in its text in their order.
      std::size_t At = 0;
      for (; Next < Constant.FirstLiteral + Constant.LiteralCount; ++Next) {
        // The search starts where the last literal ended, so literals have to appear in order and
        // may not share characters. In 'a'#13 + 'b' the value is a, a carriage return and b: a is
        // found at 0 and At becomes 1, then b is found at 2.
        At = Constant.Value.find(Literals[Next], At);
        ASSERT_NE(At, std::u16string::npos) << EncodeUtf8(Literals[Next], false);
        At += Literals[Next].size();
      }
    }
    // Catches literals left over at the end, which the checks inside the loop cannot see.
    EXPECT_EQ(Next, Literals.size()) << EncodeUtf8(Text, false);
  }
}

// Texts where what stands next to a literal may or may not join it, each read the fast way
// and by the whole pass.
TEST(ConstantsTest, TheFastReadingGivesTheConstantsOfTheWholePass) {
  // No expected values are written here, as the whole pass supplies them, so a new text can be
  // added by itself. Many texts differ in one detail only, such as what stands between const, the
  // name Then and the equals sign: a blank, a comment or a control character.
  const std::u16string Texts[] = {
      u"S := 'a'; T := ('b', 'c'); if S = 'd' then ;",
      u"case C of 'a': if S <> 'b' then S := 'c' else 'd' end",
      u"const then = #13; begin S := 'a' then",
      u"const Then = #13; begin S := 'a' tHEN",
      u"const Then {c} = #13; begin S := 'a' then",
      u"const Then (* c *) = #13; begin S := 'a' then",
      u"const Then // c\n = #13; begin S := 'a' then",
      u"const {c} Then = #13; begin S := 'a' then",
      u"const\x01Then = #13; begin S := 'a' then",
      u"const Then\x01= #13; begin S := 'a' then",
      u"; Sep = ', '; S := 'a' Sep + 'b' + Sep",
      u"const Sep = ', '; S := 'a' + Sep",
      u"const Sep = ', '; S := Sep + 'a'",
      u"S := Sep + 'a' + Sep; const Sep = 'x';",
      u"if Sep = 'x' then S := 'a' + Sep",
      u"2const Sep = ', '; S := 'a' + Sep",
      u"const B = 'x'; A = B; S := 'a' + A;",
      u"const A = B; B = 'x'; S := 'a' + A + B;",
      u"type TFoo = class end; begin S := 'a' + TFoo + 'b' TFoo",
      u"const X = (* c *) 'y'; S := 'a' + X;",
      u"const X = {c} #13; S := 'a' X;",
      u"const X = 5; Y = (1, 2); S := 'a' + X + 'b' Y;",
      u"const X = LineEnding; S := 'a' + X;",
      u"procedure P(const A: string); const Sep = ', '; begin S := 'a' + Sep + A; end;",
      u"constructor C; const X = 'x'; begin S := X + 'y' end; {const Y = 'z';} T := 'w' + Y",
      u"type T = class const K = 'k'; end; S := K + 'v' + K",
      u"const A = 'a'; var B: string; const C = A + 'c'; begin S := C + A; end.",
      u"const A = 'a'; 2const B = A + 'b'; S := 'x' + B; myconst C = 'c'; S := C + 'y'",
      u"unit U; const X = 'x'; resourcestring = 1; S = 'y'; resourcestring T = 'z';",
      u"unit U; const X = 'x'; resourcestring {c} = 1; S = 'y';",
      u"S := X (* c *) 'a'",
      u"X := ['a'..'b'];",
      u"S := 'a'.Length + 'b'.Trim;",
      u"'open",
      u"S := 'a' + 'open",
      u"S := 'a' + 'b';",
      u"S := 'a' 'b';",
      u"S := 'a'#13;",
      u"S := #13'a';",
      u"S := #13.'a';",
      u"S := #13 + 'a' + #10;",
      u"S := #$0D'a';",
      u"S := #$FF'a';",
      u"S := #%1'a' + #&7;",
      u"S := 1e5 + 'a' + 2;",
      u"S := CRLF + 'a';",
      u"S := 'a' CRLF;",
      u"S := 'a' + IntToStr(N) + 'b';",
      u"S := F(X) + 'a' + F(Y);",
      u"S := 'a' + + 'b' ++ 'c';",
      u"S := 'a' {c} + 'b';",
      u"S := 'a' (* c *) 'b';",
      u"S := 'a' /* c */ 'b';",
      u"S := 'a' / 'b';",
      u"S := 'a' + (* c *) 'b' + {c} 'c' + // c\n 'd';",
      u"S := #13 (* c *) 'b';",
      u"S := 'a' // c\n + 'b';",
      u"S := #13 // c;\n 'b';",
      u"S := X // c then\n 'a'",
      u"S := (\n 'b');",
      u"S := 'a' \u00e9 'b' \x01 'c';",
      u"S := 'a'&LineEnding + Obj.LineEnding 'b' + Obj.sLineBreak",
      u"S := LineEnding + 'a' + sLineBreak; T := lineending'b'",
      u"const LineEnding = 'x'; S := 'a' + LineEnding",
      u"unit LineEnding 'a'; program 'b' + 'c'",
      u"library X.LineEnding 'a' + 'b'",
      u"{$mode objfpc} { { } 'a' } 'b' + 'c' (* (* *) 'd' *) 'e'",
      u"{$mode delphi} { { } 'a' + 'b' (* (* *) 'c' *) 'd'",
      u"{ ResourceString } S = ('a');",
      u"S := 'a' thenx",
      u"S := ^M'a' + ^ 'b' ^['c'^@ + ^M + 'd';",
      u"S := 'a'^M; T := 'b' ^J; U := 'c' + ^_",
      u"S := X^ 'a'; T := (X)^'b'; U := 'c'^) 'd'",
      u"S := 'a'^'b'^Char'c'^{c}'d'",
      u"const C = ^M; S := 'a' + C; T := C 'b'",
      u"const C = ^MM; D = ^Mx; S := 'a' + C + D",
      u"type P = ^T; Q = ^TFoo; begin S := P + 'a' + Q;",
      u"S := #$0D^J'a'; T := #13^M'b'",
      u"S := 'a' {$ifdef X} + 'b' {$else} 'c' {$endif} + 'd';",
      u"S := 'a'{$else}'b'(*$endif*)'c'",
      u"{$mode objfpc} S := 'a' { { } {$else} } + 'b' (* (*) (*$else*) 'c'",
      u"unit U; resourcestring A = {$ifdef X}'b'{$endif}; B = 'c' {$else} + 'd';",
      u"'a'",
      u"",
  };
  for (const std::u16string& Text : Texts)
    ExpectTheWholePassConstants(Text);
}

// The files of an installed source tree, each read the fast way and by the whole pass. The
// trees take longer than a unit test's minute in a debug or sanitizer build, so these are left
// out of the unit tests' run (DISABLED_) and run by the test export_fast_constants, with a time
// limit of their own.
void ExpectTheWholePassConstantsOnTree(const char* ATree) {
  std::error_code Error;
  // GTEST_SKIP returns from this function only, not from the test that called it. The tests below
  // therefore do nothing after the call.
  if (!std::filesystem::is_directory(ATree, Error)) GTEST_SKIP() << ATree << " is not installed";
  std::size_t Files = 0;
  // Directories that may not be read are passed over instead of ending the walk.
  for (const auto& Entry : std::filesystem::recursive_directory_iterator(
           ATree, std::filesystem::directory_options::skip_permission_denied, Error)) {
    const std::string Extension = Entry.path().extension().string();
    if (Extension != ".pas" && Extension != ".pp" && Extension != ".inc" && Extension != ".lpr")
      continue;
    // Binary mode keeps the line ends as they are in the file, which matters because positions are
    // compared too.
    std::ifstream In(Entry.path(), std::ios::binary);
    // The parentheses around the first iterator keep this from being parsed as the declaration of
    // a function.
    const std::string Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    ++Files;
    // Bytes that are not valid UTF-8 are replaced and do not stop the run. Both readings get the
    // same decoded text, so the replacement cannot set them apart.
    ExpectTheWholePassConstants(DecodeUtf8(Bytes, TInvalidBytes::Replace));
  }
  // Shows in the output how much of the tree the comparison covered.
  std::cout << Files << " files of " << ATree << " read\n";
}

// GoogleTest leaves out a test with this prefix unless it is run with
// --gtest_also_run_disabled_tests.
TEST(ConstantsTest, DISABLED_FastReadingAgreesWithTheWholePassOnTheFreePascalSources) {
  ExpectTheWholePassConstantsOnTree("/usr/share/fpcsrc");
}

TEST(ConstantsTest, DISABLED_FastReadingAgreesWithTheWholePassOnTheLazarusSources) {
  ExpectTheWholePassConstantsOnTree("/usr/lib/lazarus");
}

TEST(ConstantsTest, AListKeepsEveryConstantAndItsTextsAcrossItsBlocks) {
  // Past the first blocks, which grow, and into those of the largest size.
  constexpr std::size_t kCount = 100000;
  TConstants List;
  for (std::size_t I = 0; I < kCount; ++I) {
    const std::u16string Text = AsUtf16(static_cast<std::int64_t>(I));
    // Text ends with each turn of the loop, so the list has to keep copies of the value and the
    // key. Every third entry has a key, which mixes empty and filled keys across the blocks.
    List.Add({I, 1, Text, I % 3 == 0 ? std::u16string_view(Text) : std::u16string_view(), 1, 1});
  }
  ASSERT_EQ(List.size(), kCount);
  std::size_t Index = 0;
  for (const TConstant& Constant : List) {
    const std::u16string Text = AsUtf16(static_cast<std::int64_t>(Index));
    // Assertions that stop at the first failure, so that one broken block does not print thousands
    // of messages.
    ASSERT_EQ(Constant.FirstLiteral, Index);
    ASSERT_EQ(Constant.Value, Text);
    ASSERT_EQ(Constant.ResourceKey, Index % 3 == 0 ? Text : u"");
    // Indexing and iterating have to reach the same object, not equal copies, also where one block
    // ends and the next begins.
    ASSERT_EQ(&List[Index], &Constant);
    ++Index;
  }
  EXPECT_EQ(Index, kCount);
  // The list is filled again below, so clearing has to leave it usable and not just empty.
  List.Clear();
  EXPECT_TRUE(List.empty());
  // Texts longer than the block being filled, and than any block, beside short ones.
  const std::u16string Lengths[] = {u"again", std::u16string(100000, u'a'), std::u16string(3, u'b'),
                                    std::u16string(700000, u'c')};
  for (const std::u16string& Text : Lengths)
    List.Add({List.size(), 1, Text, {}, 1, 1});
  // Read back only after all four are added, so a text damaged or moved by a later, larger one
  // would be noticed.
  for (std::size_t I = 0; I < std::size(Lengths); ++I)
    EXPECT_EQ(List[I].Value, Lengths[I]) << I;
}
