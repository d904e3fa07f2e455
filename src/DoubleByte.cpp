// DoubleByte: where a piece of a double-byte code page's text may end.

#include "DoubleByte.h"

size_t DoubleByteCarryLength(std::string_view ABytes, const TLeadBytes& ALead) {
  // A byte that cannot lead ends a character, alone or as a second byte, so the lead bytes
  // after the last such byte pair up from there: an odd one at the end waits for its second.
  size_t Run = 0;
  while (Run < ABytes.size() && ALead[static_cast<unsigned char>(ABytes[ABytes.size() - 1 - Run])])
    ++Run;
  return Run % 2;
}
