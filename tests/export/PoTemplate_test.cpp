// Tests of reading back a template's contexts for --update.

#include "PoTemplate.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>

namespace {

using TContexts = std::unordered_map<std::string, std::string>;

}  // namespace

// The map is keyed by the references after "#:", not by the msgctxt, so an entry with two
// references on one line gives two keys with the same context. The "stringsunit.rseight" entry has
// no msgctxt and leaves no key, and the "#~" lines add nothing. The "back.to.back" entry follows a
// msgstr with no blank line between, so a new entry must be recognised without one.
TEST(PoTemplateTest, ContextsAreReadByTheReferencesOfTheirEntries) {
  const std::string Template =
      "msgid \"\"\n"
      "msgstr \"Content-Type: text/plain; charset=UTF-8\"\n"
      "\n"
      "#: stringsunit.rsbeer\n"
      "msgctxt \"stringsunit.rsbeer\"\n"
      "msgid \"Beer\"\n"
      "msgstr \"\"\n"
      "\n"
      "#: stringsunit.rseight\n"
      "msgid \"Eight\"\n"
      "msgstr \"\"\n"
      "\r\n"
      "#: tmainform.caption tmainform.other\r\n"
      "#, object-pascal-format\n"
      "msgctxt \"TMAIN\"\n"
      "\"FORM.CAPTION\"\n"
      "msgid \"\"\n"
      "\"Two\\n\"\n"
      "\"lines\"\n"
      "msgstr \"\"\n"
      "#: back.to.back\n"
      "msgctxt \"esc\\\"aped\"\n"
      "msgid \"x\"\n"
      "msgstr[0] \"\"\n"
      "#~ msgctxt \"obsolete\"\n"
      "#~ msgid \"gone\"\n";
  TContexts Contexts;
  // Starts at a value the call must overwrite, so that the check for 0 shows that success resets
  // the line.
  std::size_t Line = 99;
  ASSERT_TRUE(ReadTemplateContexts(Template, Contexts, Line));
  // The pieces "TMAIN" and "FORM.CAPTION" are joined into one context. The backslash in the last
  // value is part of it: a context is kept in its escaped form.
  EXPECT_EQ(Contexts, (TContexts{{"stringsunit.rsbeer", "stringsunit.rsbeer"},
                                 {"tmainform.caption", "TMAINFORM.CAPTION"},
                                 {"tmainform.other", "TMAINFORM.CAPTION"},
                                 {"back.to.back", "esc\\\"aped"}}));
  EXPECT_EQ(Line, 0u);
}

// Line counts from 1 and names the line that breaks the syntax: in the second case the unclosed
// msgid follows two header lines and a blank one, hence 4.
TEST(PoTemplateTest, WhatIsNoTemplateIsRefusedWithItsLine) {
  struct TCase {
    std::string Bytes;
    std::size_t Line;
  };
  const TCase Cases[] = {
      {"unit Foo;\n", 1},
      {"msgid \"\"\nmsgstr \"\"\n\nmsgid \"open\n", 4},
      {"msgid \"a\"\nmsgstr \"\" trailing\n", 2},
      {"\"no keyword first\"\n", 1},
      {"msgid \"a\"\nmsgstr[x] \"\"\n", 2},
      {"msgidx \"a\"\n", 1},
      {std::string("\x7F"
                   "ELF\x02\x01",
                   6),
       1},
  };
  for (const TCase& Case : Cases) {
    TContexts Contexts;
    std::size_t Line = 0;
    EXPECT_FALSE(ReadTemplateContexts(Case.Bytes, Contexts, Line)) << Case.Bytes;
    EXPECT_EQ(Line, Case.Line) << Case.Bytes;
  }
  TContexts Contexts;
  std::size_t Line = 0;
  // Empty input counts as a template without entries, not as a refusal.
  EXPECT_TRUE(ReadTemplateContexts("", Contexts, Line));
  EXPECT_TRUE(Contexts.empty());
}
