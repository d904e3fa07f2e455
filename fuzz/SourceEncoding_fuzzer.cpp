// Fuzz target for the encoding a file declares and for UTF-16 file contents.
//
// The declaration found in any bytes must be one the bytes hold: a byte-order mark at their
// start, or a non-empty name that follows the word codepage. Reading more of a file never
// takes back a declaration: each longer head declares what a shorter one did, once it did.
// The same bytes decoded as UTF-16 in either byte order, whole and in pieces of lengths the
// bytes pick, give the same text, one unit for every two bytes (a last odd byte counts as
// one), with no surrogate left without its other half.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "SourceEncoding.h"
#include "Utf16.h"
#include "Utf8.h"

namespace {

// True when AText holds AName after the word codepage, in any letter case.
bool NamedAfterCodePage(std::string_view AText, const std::string& AName) {
  std::string Lower(AText);
  for (char& Ch : Lower)
    if (Ch >= 'A' && Ch <= 'Z') Ch = static_cast<char>(Ch - 'A' + 'a');
  std::string Name = AName;
  for (char& Ch : Name)
    if (Ch >= 'A' && Ch <= 'Z') Ch = static_cast<char>(Ch - 'A' + 'a');
  for (size_t At = Lower.find("codepage"); At != std::string::npos;
       At = Lower.find("codepage", At + 1))
    if (Lower.find(Name, At + 8) != std::string::npos) return true;
  return false;
}

void CheckDeclaration(std::string_view AData) {
  const TDeclaredEncoding Whole = FindDeclaredEncoding(AData);
  switch (Whole.Kind) {
    case TDeclaredKind::dkNone:
      break;
    case TDeclaredKind::dkUtf8Bom:
      Check(AData.substr(0, 3) == "\xEF\xBB\xBF", "a UTF-8 mark is at the start");
      break;
    case TDeclaredKind::dkUtf16LeBom:
      Check(AData.substr(0, 2) == "\xFF\xFE", "a UTF-16LE mark is at the start");
      break;
    case TDeclaredKind::dkUtf16BeBom:
      Check(AData.substr(0, 2) == "\xFE\xFF", "a UTF-16BE mark is at the start");
      break;
    case TDeclaredKind::dkCodePage:
      Check(!Whole.CodePage.empty(), "a declared code page has a name");
      Check(NamedAfterCodePage(AData, Whole.CodePage), "the name follows the word codepage");
      break;
  }
  // Heads of every length for short inputs, of a spread of lengths for longer ones.
  const size_t Step = std::max<size_t>(1, AData.size() / 256);
  TDeclaredEncoding Before;
  for (size_t Length = 0; Length <= AData.size(); Length += Step) {
    const TDeclaredEncoding Head = FindDeclaredEncoding(AData.substr(0, Length));
    if (Before.Kind != TDeclaredKind::dkNone)
      Check(Head == Before, "a longer head declares what a shorter one did");
    Before = Head;
  }
  if (Before.Kind != TDeclaredKind::dkNone)
    Check(Whole == Before, "the whole declares what its heads did");
}

void CheckUtf16(std::string_view AData, bool ABigEndian) {
  std::u16string Whole;
  Check(AppendDecodedUtf16(AData, ABigEndian, true, Whole) == AData.size(), "the end takes all");
  Check(Whole.size() == (AData.size() + 1) / 2, "one unit for every two bytes");
  for (size_t I = 0; I < Whole.size(); ++I) {
    if (IsHighSurrogate(Whole[I]))
      Check(I + 1 < Whole.size() && IsLowSurrogate(Whole[++I]), "a first half has its second");
    else
      Check(!IsLowSurrogate(Whole[I]), "a second half has its first");
  }
  const size_t Piece = AData.empty() ? 1 : 1 + static_cast<unsigned char>(AData[0]) % 7;
  std::u16string Pieces;
  std::string Carried;
  for (size_t At = 0; At < AData.size(); At += Piece) {
    const std::string Part = Carried + std::string(AData.substr(At, Piece));
    const bool Last = At + Piece >= AData.size();
    const size_t Taken = AppendDecodedUtf16(Part, ABigEndian, Last, Pieces);
    Check(Part.size() - Taken <= kMaxUtf16CarryBytes, "a piece leaves at most a few bytes");
    Carried = Part.substr(Taken);
  }
  Check(Pieces == Whole, "pieces decode as the whole");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const std::string_view Data(reinterpret_cast<const char*>(AData), ASize);
  CheckDeclaration(Data);
  CheckUtf16(Data, false);
  CheckUtf16(Data, true);
  return 0;
}
