// Tests of the gettext template: escaping, the format flag, references and the entries.

#include "PoWriter.h"

#include <gtest/gtest.h>

#include <string>

#include "Utf8.h"

// The octal escapes have three digits, so that a digit after one is not taken into it: ESC
// followed by "1" becomes \033 and then 1. CR LF turns into one \n, but LF CR is two breaks and
// turns into two. U+0085 is a control character too, yet passes through as UTF-8, and a lone
// surrogate becomes U+FFFD.
TEST(PoWriterTest, TextsAreEscapedAsPoRequires) {
  struct TCase {
    std::u16string Text;
    std::string Expected;
  };
  // The bell case is split into two literals because a hex escape takes in every hex digit after
  // it: "\x1B1" would be one character.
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

// A directive is a percent sign, an optional index and colon, an optional minus, width and
// precision, and a type letter in either case. "%%" counts as well. The index may be empty, as in
// "%:s", but a point needs digits or a star after it, so "%.f" and "%5.x" are none. In "50% off"
// the space stops the match before the "o".
TEST(PoWriterTest, FormatDirectivesAreFound) {
  struct TCase {
    std::u16string Text;
    bool Expected;
  };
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

// A name with spaces is wrapped in the isolates U+2068 and U+2069, with the line number outside
// them, because readers of PO files split references at spaces.
TEST(PoWriterTest, FileReferencesKeepTheirNameOnOneLine) {
  EXPECT_EQ(PoFileReference("src/a.pas", 12), "src/a.pas:12");
  EXPECT_EQ(PoFileReference("My Units/a b.pas", 3), "\xE2\x81\xA8My Units/a b.pas\xE2\x81\xA9:3");
  TPoCatalogue Catalogue;
  // This reference does not go through PoFileReference, so the replacing of the line break and the
  // tab by U+FFFD is done by the catalogue. A raw line break would end the comment line and leave
  // "line" to be read as PO syntax.
  Catalogue.Add(u"x", "new\nline\tname.pas:1");
  std::string Out;
  Catalogue.Write(Out);
  EXPECT_NE(Out.find("#: new\xEF\xBF\xBDline\xEF\xBF\xBDname.pas:1\n"), std::string::npos) << Out;
}

TEST(PoWriterTest, TheTemplateHasOneEntryPerTextInOrderOfFirstOccurrence) {
  TPoCatalogue Catalogue;
  EXPECT_TRUE(Catalogue.Add(u"Open %s", "lclstrconsts.rsopen"));
  EXPECT_TRUE(Catalogue.Add(u"Line 1\r\nLine 2", "a.pas:3"));
  EXPECT_TRUE(Catalogue.Add(u"Open %s", "b.pas:7"));
  // The three refused texts cannot be a msgid: the empty one belongs to the header, NUL ends a
  // string in compiled catalogues, and U+0004 is what gettext puts between context and msgid.
  EXPECT_FALSE(Catalogue.Add(u"", "a.pas:4"));
  // The length of 8 is given because the constructor would otherwise stop at the NUL and pass
  // "cut".
  EXPECT_FALSE(Catalogue.Add(std::u16string(u"cut\0here", 8), "a.pas:5"));
  EXPECT_FALSE(Catalogue.Add(u"context\x04separator", "a.pas:6"));
  EXPECT_TRUE(Catalogue.Add(u"Line 1\nLine 2", "a.pas:9"));
  EXPECT_TRUE(Catalogue.Add(u"ends in a break\r", "a.pas:10"));
  EXPECT_TRUE(Catalogue.Add(u"Say \"hi\"", "a.pas:11"));
  // Nine calls, three of them refused and two merged into earlier entries, leave four.
  EXPECT_EQ(Catalogue.EntryCount(), 4u);
  std::string Out;
  Catalogue.Write(Out);
  // A text with a line break starts with an empty msgid string and gives each line a string of its
  // own, even when the only break is at its end. The lone CR of that text is written as \n.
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

// No blank line follows the header here, since one is written only ahead of an entry. EntriesOf
// relies on this.
TEST(PoWriterTest, AnEmptyCatalogueIsTheHeaderAlone) {
  std::string Out;
  TPoCatalogue().Write(Out);
  EXPECT_EQ(Out,
            "msgid \"\"\nmsgstr \"\"\n\"MIME-Version: 1.0\\n\"\n"
            "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
            "\"Content-Transfer-Encoding: 8bit\\n\"\n");
}

namespace {

// The entries of a template, without its header.
std::string EntriesOf(const TPoCatalogue& ACatalogue, TPoOrder AOrder = TPoOrder::poSource) {
  std::string Out;
  ACatalogue.Write(Out, AOrder);
  // The first blank line ends the header. A catalogue without entries has none, which gives an
  // empty string.
  const std::size_t Header = Out.find("\n\n");
  return Header == std::string::npos ? std::string() : Out.substr(Header + 2);
}

}  // namespace

// Keyed texts are not merged by text: "Cancel" under two keys makes two entries, and PO allows the
// same msgid twice only under different contexts. The first "Cancel" gets its context although the
// second came later, so the need for one cannot be settled when a text is added. The unkeyed "Open
// %s" goes without a context, which already sets it apart from the keyed one.
TEST(PoWriterTest, EachKeyedTextIsAnEntryWithAContextWhereItsTextIsShared) {
  TPoCatalogue Catalogue;
  Catalogue.AddKeyed(u"Cancel", "unit1.rscancel");
  Catalogue.AddKeyed(u"Open %s", "unit1.rsopen");
  Catalogue.AddKeyed(u"Cancel", "tform1.button1.caption");
  Catalogue.Add(u"Open %s", "a.pas:4");
  Catalogue.AddKeyed(u"Alone", "unit1.rsalone");
  Catalogue.AddKeyed(u"Alone", "unit1.rsalone");  // the same key and text again: one entry
  EXPECT_EQ(Catalogue.EntryCount(), 5u);
  EXPECT_EQ(EntriesOf(Catalogue),
            "#: unit1.rscancel\n"
            "msgctxt \"unit1.rscancel\"\n"
            "msgid \"Cancel\"\n"
            "msgstr \"\"\n"
            "\n"
            "#: unit1.rsopen\n"
            "#, object-pascal-format\n"
            "msgctxt \"unit1.rsopen\"\n"
            "msgid \"Open %s\"\n"
            "msgstr \"\"\n"
            "\n"
            "#: tform1.button1.caption\n"
            "msgctxt \"tform1.button1.caption\"\n"
            "msgid \"Cancel\"\n"
            "msgstr \"\"\n"
            "\n"
            "#: a.pas:4\n"
            "#, object-pascal-format\n"
            "msgid \"Open %s\"\n"
            "msgstr \"\"\n"
            "\n"
            "#: unit1.rsalone\n"
            "msgid \"Alone\"\n"
            "msgstr \"\"\n");
}

TEST(PoWriterTest, KeptContextsStayAsTheUpdatedTemplateWroteThem) {
  TPoCatalogue Catalogue;
  // Maps a key to the context to write for it. "Demo" is not shared and would get no context
  // otherwise, but a changed msgctxt would part the entry from its existing translations. A kept
  // key that is never added, such as "unit1.rsgone", writes nothing.
  Catalogue.KeepContexts({{"tmainform.caption", "TMAINFORM.CAPTION"}, {"unit1.rsgone", "x"}});
  Catalogue.AddKeyed(u"Demo", "tmainform.caption");
  Catalogue.AddKeyed(u"Plain", "unit1.rsplain");
  EXPECT_EQ(EntriesOf(Catalogue),
            "#: tmainform.caption\n"
            "msgctxt \"TMAINFORM.CAPTION\"\n"
            "msgid \"Demo\"\n"
            "msgstr \"\"\n"
            "\n"
            "#: unit1.rsplain\n"
            "msgid \"Plain\"\n"
            "msgstr \"\"\n");
}

// Letters compare as capitals, which decides where the underscore falls: "R" (0x52) comes before
// "_" (0x5F), while "r" (0x72) would come after it. Keys that differ in case alone are not before
// one another, as a sort's strict ordering requires.
TEST(PoWriterTest, KeysAreOrderedAsCompareTextOrdersThemWithOtherTextsAfter) {
  EXPECT_TRUE(KeyBefore("lclstrconsts.srgrabkey", "lclstrconsts.s_addassingle"));
  EXPECT_TRUE(KeyBefore("Unit.RsA", "unit.rsb"));
  EXPECT_FALSE(KeyBefore("unit.rsa", "UNIT.RSA"));
  EXPECT_TRUE(KeyBefore("unit.rs", "unit.rs1"));
  EXPECT_TRUE(KeyBefore("unit.rs1", "unit.rsa"));
  EXPECT_TRUE(KeyBefore("stringsunit.rsbeer", "tform2.caption"));
  TPoCatalogue Catalogue;
  Catalogue.Add(u"code", "a.pas:1");
  Catalogue.AddKeyed(u"under", "u.s_addassingle");
  Catalogue.Add(u"more code", "a.pas:2");
  Catalogue.AddKeyed(u"ten", "u.rs10");
  Catalogue.AddKeyed(u"two", "u.rs2");
  Catalogue.AddKeyed(u"grab", "u.srgrabkey");
  std::string Keys;
  const std::string Entries = EntriesOf(Catalogue, TPoOrder::poKey);
  // Collects the reference of each entry: the 3 skips "#: ", and the length runs to the end of
  // that line.
  for (std::size_t At = Entries.find("#: "); At != std::string::npos;
       At = Entries.find("#: ", At + 1))
    Keys += Entries.substr(At + 3, Entries.find('\n', At) - At - 3) + " ";
  // "u.rs10" precedes "u.rs2" because digits compare as characters, not as numbers. The unkeyed
  // texts follow all keys in the order they were added.
  EXPECT_EQ(Keys, "u.rs10 u.rs2 u.srgrabkey u.s_addassingle a.pas:1 a.pas:2 ");
}
