// Utf16: UTF-16 bytes in either byte order to text, lone surrogates replaced.

#include "Utf16.h"

#include "Strg.h"
#include "Utf8.h"

size_t AppendDecodedUtf16(std::string_view ABytes, bool ABigEndian, bool ALast,
                          std::u16string& AText) {
  const auto* Bytes = reinterpret_cast<const unsigned char*>(ABytes.data());
  const size_t High = ABigEndian ? 0 : 1;  // which byte of a unit holds its high half
  auto Unit = [&](size_t AIndex) {
    return static_cast<char16_t>(Bytes[2 * AIndex + High] << 8 | Bytes[2 * AIndex + 1 - High]);
  };
  size_t Units = ABytes.size() / 2;
  // The first half of a pair at the end of a piece waits for its second half.
  if (!ALast && Units > 0 && IsHighSurrogate(Unit(Units - 1))) --Units;
  // A last byte that no second byte follows becomes one unit more at the end of the file.
  const bool CutShort = ALast && ABytes.size() % 2 != 0;
  const size_t Written = Units + (CutShort ? 1 : 0);
  AppendWritten(AText, Written, [&](char16_t* AOut) {
    for (size_t I = 0; I < Units; ++I) {
      const char16_t Ch = Unit(I);
      if (!IsSurrogate(Ch)) {
        AOut[I] = Ch;
      } else if (IsHighSurrogate(Ch) && I + 1 < Units && IsLowSurrogate(Unit(I + 1))) {
        AOut[I] = Ch;
        AOut[I + 1] = Unit(I + 1);
        ++I;
      } else {
        AOut[I] = kReplacementCharacter;
      }
    }
    if (CutShort) AOut[Units] = kReplacementCharacter;
    return Written;
  });
  return ALast ? ABytes.size() : 2 * Units;
}
