// Tests of the encoding a file declares: byte-order marks, the {$codepage} directive where it
// stands between tokens, and the code page names it may give.

#include "SourceEncoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using enum TDeclaredKind;

TDeclaredEncoding CodePage(const char* AName) {
  return {dkCodePage, AName};
}

}  // namespace

TEST(SourceEncoding, ByteOrderMarkOrFirstDirectiveBetweenTokensDeclaresTheEncoding) {
  struct Case {
    std::string Head;
    TDeclaredEncoding Declared;
  } Cases[] = {
      {"", {}},
      {"unit a; 'x'", {}},
      {"\xEF\xBB\xBF'x'", {dkUtf8Bom, ""}},
      {"\xFF\xFE'", {dkUtf16LeBom, ""}},
      {"\xFE\xFF", {dkUtf16BeBom, ""}},
      {"\xEF\xBB", {}},                                     // a mark cut short
      {"x\xEF\xBB\xBF", {}},                                // not at the start
      {"\xEF\xBB\xBF{$codepage cp1251}", {dkUtf8Bom, ""}},  // the mark wins
      {"{$codepage cp1251}", CodePage("cp1251")},
      {"{$CODEPAGE UTF8}", CodePage("UTF8")},
      {"unit a;\r\n{$mode objfpc}{$H+}\r\n{$CodePage\t utf-8 }", CodePage("utf-8")},
      {"(*$codepage koi8-r*)", CodePage("koi8-r")},
      {"{$codepage nosuch}", CodePage("nosuch")},  // a name is a name; the decoder judges it
      {"{$codepage cp1251}{$codepage utf8}", CodePage("cp1251")},  // the first one counts
      {"{$codepage}{$codepage cp866}", CodePage("cp866")},         // one without a name: none
      {"{$ifdef x}{$codepage cp1251}{$endif}", CodePage("cp1251")},
      {"{$codepages cp1251}", {}},
      {"{ $codepage cp1251}", {}},
      {"{$codepage cp1251", {}},  // never closes
      // Inside a literal, a comment or after two slashes it is text.
      {"x := '{$codepage cp1251}';", {}},
      {"x := 'it''s {$codepage cp1251}';", {}},
      {"'never closed {$codepage cp1251}", {}},
      {"{ {$codepage cp1251} }", {}},
      {"(* {$codepage cp1251} *)", {}},
      {"(*) {$codepage cp1251} *)", {}},  // (*) opens a comment that it does not close
      {"// {$codepage cp1251}\n", {}},
      {"// x\n{$codepage cp1251}", CodePage("cp1251")},
      {"// x\r{$codepage cp1251}", CodePage("cp1251")},
      {"{ (* } {$codepage cp1251} *)", CodePage("cp1251")},  // kinds never mix
      {"'a' { b } (* c *) // d\n'e' {$codepage cp1251}", CodePage("cp1251")},
      // Comments nest where the mode or the mode switch says so, and only there.
      {"{ a { b } {$codepage cp1251} }", CodePage("cp1251")},
      {"{$mode objfpc} { a { b } {$codepage cp1251} }", {}},
      {"{$MODE FPC} (* a (* b *) {$codepage cp1251} *)", {}},
      {"{$mode objfpc}{$mode delphi} { a { b } {$codepage cp1251} }", CodePage("cp1251")},
      {"{$modeswitch nestedcomments} { a { b } {$codepage cp1251} }", {}},
      {"{$modeswitch nestedcomments+} { a { b } {$codepage cp1251} }", {}},
      {"{$mode objfpc}{$modeswitch nestedcomments-} { a { b } {$codepage cp1251} }",
       CodePage("cp1251")},
      {"{$mode objfpc}{$modeswitch NestedComments -} { a { b } {$codepage cp1251} }",
       CodePage("cp1251")},
      {"{$mode objfpc} { a { b } } {$codepage cp1251}", CodePage("cp1251")},
      {"{$mode objfpc} { (* } {$codepage cp1251}", CodePage("cp1251")},
      {"x := '{$mode objfpc}'; { a { b } {$codepage cp1251} }", CodePage("cp1251")},
      {"{$mode objfpc} { a { {$codepage cp1251}", {}},  // open at the end
      // A closer ends a level even where its asterisk also ends an opener, as the scanner
      // reads it: (*) inside a nesting comment closes it.
      {"{$mode objfpc}(* (*) {$codepage cp1251} *)", CodePage("cp1251")},
      {"{$mode objfpc}(* (**) {$codepage cp1251} *)", {}},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(FindDeclaredEncoding(C.Head), C.Declared) << C.Head;
}

TEST(SourceEncoding, DirectiveCountsOnlyWhereItEndsWithinTheFirst64KB) {
  const std::string Directive = "{$codepage cp1251}";
  const size_t Window = 64 * 1024;
  for (const size_t Blanks : {size_t{40000}, Window - Directive.size()})
    EXPECT_EQ(FindDeclaredEncoding(std::string(Blanks, ' ') + Directive), CodePage("cp1251"))
        << Blanks << " blanks";
  EXPECT_EQ(FindDeclaredEncoding(std::string(Window - Directive.size() + 1, ' ') + Directive),
            TDeclaredEncoding{});
}

TEST(SourceEncoding, CodePageNamesGiveEachSystemsName) {
  struct Case {
    const char* Name;
    const char* Iconv;
    uint32_t Windows;
  } Cases[] = {
      {"utf8", "UTF-8", 65001},
      {"UTF-8", "UTF-8", 65001},
      {"cp1251", "CP1251", 1251},
      {"CP437", "CP437", 437},
      {"cp932", "CP932", 932},
      {"8859-1", "ISO-8859-1", 28591},
      {"iso-8859-2", "ISO-8859-2", 28592},
      {"ISO8859-15", "ISO-8859-15", 28605},
      {"koi8-u", "KOI8-U", 21866},
      {"iso646-us", "ISO646-US", 20127},
  };
  for (const Case& C : Cases) {
    const TCodePage* Found = FindCodePage(C.Name);
    ASSERT_NE(Found, nullptr) << C.Name;
    EXPECT_EQ(Found->Iconv, C.Iconv) << C.Name;
    EXPECT_EQ(Found->Windows, C.Windows) << C.Name;
  }
  for (const char* Unknown : {"nosuch", "", "cp", "iso-8859-", "8859-12", "utf16", "cp1251x"})
    EXPECT_EQ(FindCodePage(Unknown), nullptr) << Unknown;
}
