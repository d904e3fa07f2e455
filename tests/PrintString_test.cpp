// Tests of the report of one file's string literals.

#include "PrintString.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(PrintString, FormatStringLinePadsLineAndColumnAndNeverCutsThem) {
  struct Case {
    int64_t Line, Col;
    const char16_t* Text;
    const char16_t* Expected;
  } Cases[] = {
      {7, 12, u"Hello", u"*    7: 12 - 'Hello'"},
      {1, 1, u"", u"*    1:  1 - ''"},
      {1234, 123, u"It's", u"* 1234:123 - 'It's'"},
      {12345, 1234, u"a\r\nb", u"* 12345:1234 - 'a\r\nb'"},
      {2147483647, 2147483647, u"x", u"* 2147483647:2147483647 - 'x'"},
      // Positions past 2^31, as in texts of more than two billion characters.
      {1, 2200000002, u"tail", u"*    1:2200000002 - 'tail'"},
      {4294967297, 3, u"x", u"* 4294967297:  3 - 'x'"},
      {INT64_MAX, INT64_MAX, u"", u"* 9223372036854775807:9223372036854775807 - ''"},
  };
  for (const Case& C : Cases) {
    std::u16string Line = u"kept ";  // the line is appended to what the buffer holds
    FormatStringLine(C.Line, C.Col, C.Text, Line);
    EXPECT_EQ(Line, u"kept " + std::u16string(C.Expected)) << C.Line << ":" << C.Col;
  }
}
