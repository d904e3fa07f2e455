// Tests of the settings' extension lists.

#include "ExportSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Each case feeds its lists one after another into a single vector, so duplicates must be dropped
// across calls too: "pas" and then ".pas,lpr" leaves pas, lpr.
TEST(AddExtensionsTest, ListsAreLoweredUndottedAndKeptOnce) {
  struct TCase {
    std::vector<std::u16string> Lists;
    std::vector<std::u16string> Expected;
  };
  const TCase Cases[] = {
      {{u"pas"}, {u"pas"}},
      {{u"PAS,.pp,Inc"}, {u"pas", u"pp", u"inc"}},
      {{u"pas", u".pas,lpr"}, {u"pas", u"lpr"}},
      {{u"tar.gz"}, {u"tar.gz"}},
  };
  for (const TCase& Case : Cases) {
    std::vector<std::u16string> Extensions;
    for (const std::u16string& List : Case.Lists)
      EXPECT_TRUE(AddExtensions(List, Extensions));
    EXPECT_EQ(Extensions, Case.Expected);
  }
}

TEST(AddExtensionsTest, AnEmptyEntryIsRefusedAndAddsNothing) {
  // "." counts as empty because nothing is left once its dot is removed.
  for (const std::u16string_view List : {u"", u",", u"pas,", u".", u"pas,,pp"}) {
    std::vector<std::u16string> Extensions{u"inc"};
    EXPECT_FALSE(AddExtensions(List, Extensions)) << std::string(List.begin(), List.end());
    // In "pas,,pp" a good entry comes before the empty one, so the untouched "inc" shows that a
    // refused list leaves nothing behind.
    EXPECT_EQ(Extensions, std::vector<std::u16string>{u"inc"});
  }
}
