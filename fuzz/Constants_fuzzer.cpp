// Fuzz target for the string constants of a Pascal text.
//
// The finder reads tokens only around the literals that may join something; its constants
// must be exactly those of the whole pass over every token, listed whole or with the lone
// literals left out (each of those then a constant of its own), and the literals it lists
// those of the literal pull. The bytes are read one unit
// each, so that every ASCII character the scanner and the finder tell apart can be reached,
// and a byte of 0x80 and up stands for a unit beyond ASCII.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Constants.h"
#include "ConstantsByTokens.h"
#include "FuzzCheck.h"
#include "Scanner.h"

namespace {

std::u16string TextOf(const uint8_t* AData, size_t ASize) {
  std::u16string Text;
  Text.reserve(ASize);
  for (size_t I = 0; I < ASize; ++I)
    Text.push_back(AData[I] < 0x80 ? AData[I] : static_cast<char16_t>(0x100 + AData[I]));
  return Text;
}

// True when AJoined, with every literal it leaves out filled in as a constant of its own,
// is AAll.
bool TilesAsTheWholeList(TScanner& AScanner, const TConstants& AJoined, const TConstants& AAll) {
  size_t Next = 0;
  size_t Index = 0;
  size_t Joined = 0;
  for (const TToken* Token = &AScanner.NextLiteral(); Token->TokenType == ttString;
       Token = &AScanner.NextLiteral(), ++Index) {
    if (Next < AAll.size() && AAll[Next].FirstLiteral + AAll[Next].LiteralCount <= Index) ++Next;
    if (Next == AAll.size() || AAll[Next].FirstLiteral > Index) return false;
    const TConstant& Whole = AAll[Next];
    if (Whole.FirstLiteral != Index) continue;
    if (Joined < AJoined.size() && AJoined[Joined].FirstLiteral == Index) {
      if (!(AJoined[Joined++] == Whole)) return false;
    } else if (!(Whole.LiteralCount == 1 && Whole.ResourceKey.empty() &&
                 Whole.Value == Token->Text && Whole.Line == Token->Line &&
                 Whole.Col == Token->Col)) {
      return false;
    }
  }
  return Joined == AJoined.size();
}

}  // namespace

// True when AList holds the literals that the literal pull gives for AText, with their ends,
// and the one left open.
bool ListsThePull(const std::u16string& AText, const TLiteralList& AList) {
  TScanner Scanner;
  Scanner.SetText(AText);
  size_t Index = 0;
  for (const TToken* Token = &Scanner.NextLiteral(); Token->TokenType == ttString;
       Token = &Scanner.NextLiteral(), ++Index) {
    if (Index == AList.Size()) return false;
    const TLiteralList::TEntry& Entry = AList[Index];
    const TTextPosition End = Scanner.LiteralEnd();
    if (AList.Text(Entry) != Token->Text || Entry.Line != Token->Line || Entry.Col != Token->Col ||
        Entry.EndLine != End.Line || Entry.EndCol != End.Col)
      return false;
  }
  const TToken Open = Scanner.OpenLiteral();
  if (!(AList.Open == Open)) return false;
  return Index == AList.Size() &&
         (Open.TokenType != ttString || AList.OpenEnd == Scanner.LiteralEnd());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const std::u16string Text = TextOf(AData, ASize);
  const TConstants Expected = FindConstantsByTokens(Text, u"u");
  TScanner Scanner;
  Scanner.SetText(Text);
  TLiteralList Literals;
  Check(FindConstantsIn(Scanner, u"u", TListedConstants::lcAll, &Literals) == Expected,
        "the fast reading gives the whole pass's list");
  Check(ListsThePull(Text, Literals), "the search lists the literals the literal pull gives");
  const TConstants Joined = FindConstantsIn(Scanner, u"u", TListedConstants::lcJoined);
  Check(TilesAsTheWholeList(Scanner, Joined, Expected),
        "the joined constants and the lone literals make the whole pass's list");
  return 0;
}
