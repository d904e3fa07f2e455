// Tests of where a piece of double-byte text may end.

#include "DoubleByte.h"

#include <gtest/gtest.h>

// The lead bytes of Shift JIS (code page 932): a second byte may be ASCII or a lead byte too.
TLeadBytes ShiftJisLeads() {
  TLeadBytes Lead = {};
  for (int Byte = 0x81; Byte <= 0x9F; ++Byte)
    Lead[static_cast<size_t>(Byte)] = true;
  for (int Byte = 0xE0; Byte <= 0xFC; ++Byte)
    Lead[static_cast<size_t>(Byte)] = true;
  return Lead;
}

TEST(DoubleByte, CarriesALastLeadByteOnlyWhenItsSecondByteIsStillToCome) {
  struct Case {
    const char* Bytes;
    size_t Carry;
  } Cases[] = {
      {"", 0},
      {"a", 0},
      {"\x82", 1},
      {"\x82\xA0", 0},
      {"\x83\x41", 0},      // an ASCII second byte
      {"\x83\x41\x82", 1},  // after it a new character begins
      {"\x82\x82", 0},      // a lead byte as the second byte
      {"\x82\x82\x82", 1},  // the leads pair up from the last byte that cannot lead
      {"a\x82\x82\x82\x82", 0},
      {"\xA0\x82\x82\x82", 1},  // a single-byte character that is no lead
  };
  const TLeadBytes Lead = ShiftJisLeads();
  for (const Case& C : Cases)
    EXPECT_EQ(DoubleByteCarryLength(C.Bytes, Lead), C.Carry) << testing::PrintToString(C.Bytes);
  const TLeadBytes None = {};  // a single-byte code page holds nothing back
  EXPECT_EQ(DoubleByteCarryLength("\x82\x82\x82", None), 0u);
}
