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
  // Without a lone dash among the arguments there is no entry with an empty name to match.
  EXPECT_FALSE(Para.HasSwitch(u""));
}

// Only one dash is taken off, so --R gives the name -R, and a name ends at the first equals sign,
// so -a=b=c gives a. An argument that begins with a slash is a parameter, and parameters are
// numbered without counting the switches between them.
TEST(Para, SortsArgumentsIntoParametersAndSwitchEntries) {
  TPara Para({u"C:\\src\\", u"-r", u"pas", u"-Recursive=yes", u"--R", u"-", u"/x", u"-a=b=c"});
  EXPECT_EQ(Para.ParameterCount(), 3);
  EXPECT_EQ(Para.GetParameter(0), u"C:\\src\\");
  EXPECT_EQ(Para.GetParameter(1), u"pas");
  for (std::u16string_view Name : {u"r", u"Recursive", u"-R", u"", u"a"})
    EXPECT_TRUE(Para.HasSwitch(Name)) << std::string(Name.begin(), Name.end());
  EXPECT_FALSE(Para.HasSwitch(u"b"));  // the part after = is a value, not a name
  EXPECT_EQ(Para.GetParameter(2), u"/x");
  EXPECT_EQ(Para.GetParameter(3), u"");
  // An index below zero gives the empty string, as one past the end does.
  EXPECT_EQ(Para.GetParameter(-1), u"");
}

TEST(Para, InterleavedSwitchesDoNotChangeParameterOrder) {
  TPara Before({u"-R", u"C:\\src\\", u"pas"});
  TPara After({u"C:\\src\\", u"pas", u"-R"});
  // Index 2 lies past the two parameters, so the empty result is compared too.
  for (int I = 0; I < 3; ++I)
    EXPECT_EQ(Before.GetParameter(I), After.GetParameter(I)) << I;
  EXPECT_TRUE(Before.HasSwitch(u"R"));
  EXPECT_TRUE(After.HasSwitch(u"R"));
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
