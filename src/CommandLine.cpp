// CommandLine: the split of a raw command line by the rules the program follows on Windows.

#include "CommandLine.h"

namespace {

bool IsSeparator(char16_t ACh) {
  return ACh >= 1 && ACh <= 32;
}

// Reads one item starting at APos; an empty result means the text has no more items.
std::u16string NextItem(std::u16string_view AText, size_t& APos) {
  for (;;) {
    while (APos < AText.size() && IsSeparator(AText[APos]))
      ++APos;
    if (APos + 1 < AText.size() && AText[APos] == u'"' && AText[APos + 1] == u'"')
      APos += 2;
    else
      break;
  }
  std::u16string Item;
  while (APos < AText.size() && AText[APos] > u' ') {
    if (AText[APos] == u'"') {
      ++APos;
      while (APos < AText.size() && AText[APos] != u'"')
        Item.push_back(AText[APos++]);
      if (APos < AText.size()) ++APos;
    } else {
      Item.push_back(AText[APos++]);
    }
  }
  return Item;
}

}  // namespace

std::vector<std::u16string> SplitCommandLine(std::u16string_view ACommandLine) {
  std::vector<std::u16string> Items;
  size_t Pos = 0;
  // The program's name is always the first item, even when it is empty.
  Items.push_back(NextItem(ACommandLine, Pos));
  for (std::u16string Item = NextItem(ACommandLine, Pos); !Item.empty();
       Item = NextItem(ACommandLine, Pos))
    Items.push_back(std::move(Item));
  return Items;
}
