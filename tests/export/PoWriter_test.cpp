// Tests of the gettext template: escaping, the format flag, references and the entries.

#include "PoWriter.h"

#include <gtest/gtest.h>

#include <string>

#include "Utf8.h"

// Compares the PO writer's output with expected bytes written out in full. Two table tests call
// AppendPoEscaped and HasFormatDirective on single texts, and the others build references or fill
// a TPoCatalogue through Add and read it back through Write. Each test makes its own catalogue and
// output string, so none depends on another.
TEST(PoWriterTest, TextsAreEscapedAsPoRequires) {
  struct TCase {
    std::u16string Text;
    std::string Expected;
  };
  // CR LF, a lone CR and a lone LF each become one \n, but LF CR counts as two breaks. Control
  // characters take three octal digits, so ESC before the digit 1 gives \0331, which still reads
  // as \033 and then 1. A lone surrogate becomes U+FFFD.
  const TCase Cases[] = {
      {u"plain text", "plain text"},
      {u"a\\b \"q\"", "a\\\\b \\\"q\\\""},
      {u"tab\there", "tab\\there"},
      {u"crlf\r\ncr\rlf\nend", "crlf\\ncr\\nlf\\nend"},
      {u"two\r\n\r\nbreaks\n\r", "two\\n\\nbreaks\\n\\n"},
      {u"bell\a esc\x1B"
       u"1 del\x7F",
       "bell\\007 esc\\0331 del\\177"},
      {u"caf\u00E9 \u20AC", "caf\xC3\xA9 \xE2\x82\xAC"},
      {u"pair \U0001F600 lone \xD800.", "pair \xF0\x9F\x98\x80 lone \xEF\xBF\xBD."},
      {u"\u0085 stays", "\xC2\x85 stays"},
  };
  for (const TCase& Case : Cases) {
    std::string Out;
    AppendPoEscaped(Case.Text, Out);
    EXPECT_EQ(Out, Case.Expected) << Case.Expected;
  }
}

TEST(PoWriterTest, FormatDirectivesAreFound) {
  struct TCase {
    std::u16string Text;
    bool Expected;
  };
  // %% counts as a directive although it takes no argument. A space ends the match, so "50% off"
  // has none, and a point needs digits or * after it, which rules out %.f and %5.x.
  const TCase Cases[] = {
      {u"%s", true},       {u"File %d of %d", true},
      {u"%0:s", true},     {u"%-10.2f", true},
      {u"100%%", true},    {u"%*d", true},
      {u"%:s", true},      {u"%*:s", true},
      {u"%1:-8.*F", true}, {u"%p %x %u %e %g", true},
      {u"%n %m %S", true}, {u"no directive", false},
      {u"100 %", false},   {u"%", false},
      {u"50% off", false}, {u"%1", false},
      {u"%.f", false},     {u"%z", false},
      {u"%-", false},      {u"%1:", false},
      {u"%5.x", false},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(HasFormatDirective(Case.Text), Case.Expected) << EncodeUtf8(Case.Text, false);
}

TEST(PoWriterTest, FileReferencesKeepTheirNameOnOneLine) {
  EXPECT_EQ(PoFileReference("src/a.pas", 12), "src/a.pas:12");
  // A name with spaces is wrapped in U+2068 and U+2069, with the line number outside them.
  EXPECT_EQ(PoFileReference("My Units/a b.pas", 3), "\xE2\x81\xA8My Units/a b.pas\xE2\x81\xA9:3");
  TPoCatalogue Catalogue;
  Catalogue.Add(u"x", "new\nline\tname.pas:1");
  std::string Out;
  Catalogue.Write(Out);
  // A raw line break would end the #: comment in mid-name, so the break and the tab each come out
  // as U+FFFD.
  EXPECT_NE(Out.find("#: new\xEF\xBF\xBDline\xEF\xBF\xBDname.pas:1\n"), std::string::npos) << Out;
}

TEST(PoWriterTest, TheTemplateHasOneEntryPerTextInOrderOfFirstOccurrence) {
  TPoCatalogue Catalogue;
  EXPECT_TRUE(Catalogue.Add(u"Open %s", "lclstrconsts.rsopen"));
  EXPECT_TRUE(Catalogue.Add(u"Line 1\r\nLine 2", "a.pas:3"));
  EXPECT_TRUE(Catalogue.Add(u"Open %s", "b.pas:7"));
  EXPECT_FALSE(Catalogue.Add(u"", "a.pas:4"));
  // The explicit length 8 keeps the text beyond the NUL; without it the string would stop at
  // "cut".
  EXPECT_FALSE(Catalogue.Add(std::u16string(u"cut\0here", 8), "a.pas:5"));
  EXPECT_FALSE(Catalogue.Add(u"context\x04separator", "a.pas:6"));
  EXPECT_TRUE(Catalogue.Add(u"Line 1\nLine 2", "a.pas:9"));
  EXPECT_TRUE(Catalogue.Add(u"ends in a break\r", "a.pas:10"));
  EXPECT_TRUE(Catalogue.Add(u"Say \"hi\"", "a.pas:11"));
  EXPECT_EQ(Catalogue.EntryCount(), 4u);
  std::string Out;
  Catalogue.Write(Out);
  EXPECT_EQ(Out,
            "msgid \"\"\n"
            "msgstr \"\"\n"
            "\"MIME-Version: 1.0\\n\"\n"
            "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
            "\"Content-Transfer-Encoding: 8bit\\n\"\n"
            "\n"
            "#: lclstrconsts.rsopen\n"
            "#: b.pas:7\n"
            "#, object-pascal-format\n"
            "msgid \"Open %s\"\n"
            "msgstr \"\"\n"
            "\n"
            "#: a.pas:3\n"
            "#: a.pas:9\n"
            "msgid \"\"\n"
            "\"Line 1\\n\"\n"
            "\"Line 2\"\n"
            "msgstr \"\"\n"
            "\n"
            "#: a.pas:10\n"
            "msgid \"\"\n"
            "\"ends in a break\\n\"\n"
            "msgstr \"\"\n"
            "\n"
            "#: a.pas:11\n"
            "msgid \"Say \\\"hi\\\"\"\n"
            "msgstr \"\"\n");
}

TEST(PoWriterTest, AnEmptyCatalogueIsTheHeaderAlone) {
  std::string Out;
  TPoCatalogue().Write(Out);
  EXPECT_EQ(Out,
            "msgid \"\"\nmsgstr \"\"\n\"MIME-Version: 1.0\\n\"\n"
            "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
            "\"Content-Transfer-Encoding: 8bit\\n\"\n");
}
