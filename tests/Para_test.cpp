// Tests of the command line's split into parameters and switches.

#include "Para.h"

#include <gtest/gtest.h>

using Strings = std::vector<std::u16string>;

TEST(Para, NoArgumentsGiveNoParametersAndNoSwitches) {
  TPara Para({});
  EXPECT_EQ(Para.ParameterCount(), 0);
  EXPECT_EQ(Para.GetParameter(0), u"");
  EXPECT_EQ(Para.GetParameter(1), u"");
  EXPECT_FALSE(Para.HasSwitch(u"R"));
  EXPECT_FALSE(Para.HasSwitch(u""));
}

TEST(Para, SortsArgumentsIntoParametersAndSwitchEntries) {
  TPara Para({u"C:\\src\\", u"-r", u"pas", u"-Recursive=yes", u"--R", u"-", u"/x", u"-a=b=c"});
  EXPECT_EQ(Para.Parameters(), (Strings{u"C:\\src\\", u"pas", u"/x"}));
  EXPECT_EQ(Para.Switchs(), (Strings{u"r=", u"Recursive=yes", u"-R=", u"=", u"a=b=c"}));
  EXPECT_EQ(Para.ParameterCount(), 3);
  EXPECT_EQ(Para.GetParameter(2), u"/x");
  EXPECT_EQ(Para.GetParameter(3), u"");
  EXPECT_EQ(Para.GetParameter(-1), u"");
}

TEST(Para, InterleavedSwitchesDoNotChangeParameterOrder) {
  TPara Before({u"-R", u"C:\\src\\", u"pas"});
  TPara After({u"C:\\src\\", u"pas", u"-R"});
  EXPECT_EQ(Before.Parameters(), After.Parameters());
  EXPECT_EQ(Before.Switchs(), After.Switchs());
}

TEST(Para, HasSwitchComparesNamesCaseInsensitivelyAndIgnoresValues) {
  TPara Para({u"-R=false", u"-recursive", u"-", u"-Σ"});
  EXPECT_TRUE(Para.HasSwitch(u"R"));
  EXPECT_TRUE(Para.HasSwitch(u"r"));
  EXPECT_TRUE(Para.HasSwitch(u"RECURSIVE"));
  EXPECT_TRUE(Para.HasSwitch(u"Σ"));
  EXPECT_FALSE(Para.HasSwitch(u"Rec"));
  EXPECT_FALSE(Para.HasSwitch(u"σ"));  // only ASCII letters fold
  EXPECT_TRUE(Para.HasSwitch(u""));    // the lone dash is stored with an empty name
}

TEST(Para, SplitCommandLineFollowsTheWindowsRules) {
  struct Case {
    const char16_t* Line;
    Strings Items;
  } Cases[] = {
      {u"quarrin", {u"quarrin"}},
      {u"", {u""}},
      {u"q  a\tb\r\nc", {u"q", u"a", u"b", u"c"}},
      {u"q \"C:\\My Sources\\\" pas -R", {u"q", u"C:\\My Sources\\", u"pas", u"-R"}},
      {u"q a\"b c\"d e", {u"q", u"ab cd", u"e"}},
      {u"q \"unclosed rest", {u"q", u"unclosed rest"}},
      {u"q \"\" a", {u"q", u"a"}},
      {u"q \"\"\"\" a", {u"q", u"a"}},
      {u"q a\\\"b\\\"", {u"q", u"a\\b\\"}},
      {u"\"C:\\Program Files\\q.exe\" x", {u"C:\\Program Files\\q.exe", u"x"}},
      {u"q caf\u00E9 \u4E2D", {u"q", u"caf\u00E9", u"\u4E2D"}},
      {u"q \x01"
       u"a\x1F"
       u"b",
       {u"q", u"a", u"b"}},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(SplitCommandLine(C.Line), C.Items) << "line " << &C - Cases;
}
