// Fuzz target for the UTF-8 conversions.
//
// Any bytes are decoded in both modes and compared with a reference decoder that
// knows nothing but the set of well-formed sequences, built once by encoding every
// scalar value, and decoded again in pieces of lengths the bytes pick. Then the round trips the
// program relies on: escaped names encode back to the very bytes they came from, decoded text
// encodes to well-formed UTF-8 that decodes to the same text, and well-formed input survives
// unchanged. The cut of a piece for a converter of its own keeps its bounds and splits the
// decoding cleanly. The same bytes read as UTF-16 units check the encoder on any text, lone
// surrogates included.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "Utf8.h"

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Up to four bytes as one number, the first byte highest.
uint32_t Pack(const unsigned char* ABytes, size_t ALength) {
  uint32_t Value = 0;
  for (size_t I = 0; I < ALength; ++I)
    Value = (Value << 8) | ABytes[I];
  return Value;
}

// Every well-formed sequence with its value, and every proper prefix of one, found by
// encoding each scalar value. Sequences of up to three bytes are looked up directly.
class TWellFormed {
 public:
  static constexpr int32_t kNothing = -1;  // neither a sequence nor the start of one
  static constexpr int32_t kPrefix = -2;   // the start of a sequence, not yet whole

  TWellFormed() {
    for (size_t Length = 1; Length <= 3; ++Length)
      FShort[Length].assign(size_t{1} << (8 * Length), kNothing);
    for (uint32_t Code = 0; Code <= 0x10FFFF; ++Code) {
      if (Code >= 0xD800 && Code <= 0xDFFF) continue;
      unsigned char Bytes[4];
      size_t Length;
      if (Code < 0x80) {
        Bytes[0] = static_cast<unsigned char>(Code);
        Length = 1;
      } else if (Code < 0x800) {
        Bytes[0] = static_cast<unsigned char>(0xC0 | (Code >> 6));
        Bytes[1] = static_cast<unsigned char>(0x80 | (Code & 0x3F));
        Length = 2;
      } else if (Code < 0x10000) {
        Bytes[0] = static_cast<unsigned char>(0xE0 | (Code >> 12));
        Bytes[1] = static_cast<unsigned char>(0x80 | ((Code >> 6) & 0x3F));
        Bytes[2] = static_cast<unsigned char>(0x80 | (Code & 0x3F));
        Length = 3;
      } else {
        Bytes[0] = static_cast<unsigned char>(0xF0 | (Code >> 18));
        Bytes[1] = static_cast<unsigned char>(0x80 | ((Code >> 12) & 0x3F));
        Bytes[2] = static_cast<unsigned char>(0x80 | ((Code >> 6) & 0x3F));
        Bytes[3] = static_cast<unsigned char>(0x80 | (Code & 0x3F));
        Length = 4;
      }
      for (size_t P = 1; P < Length; ++P)
        FShort[P][Pack(Bytes, P)] = kPrefix;
      if (Length < 4)
        FShort[Length][Pack(Bytes, Length)] = static_cast<int32_t>(Code);
      else
        FFour.emplace_back(Pack(Bytes, 4), Code);
    }
    std::sort(FFour.begin(), FFour.end());
  }

  // What ALength bytes at ABytes are: a value, kPrefix or kNothing.
  int32_t Find(const unsigned char* ABytes, size_t ALength) const {
    uint32_t Key = Pack(ABytes, ALength);
    if (ALength < 4) return FShort[ALength][Key];
    auto It = std::lower_bound(FFour.begin(), FFour.end(), std::make_pair(Key, uint32_t{0}));
    return It != FFour.end() && It->first == Key ? static_cast<int32_t>(It->second) : kNothing;
  }

 private:
  std::vector<int32_t> FShort[4];                    // by length, indexed by the packed bytes
  std::vector<std::pair<uint32_t, uint32_t>> FFour;  // four-byte sequences and their values
};

const TWellFormed& WellFormed() {
  static const TWellFormed Table;
  return Table;
}

void AppendCodePoint(uint32_t ACode, std::u16string& AText) {
  if (ACode < 0x10000) {
    AText.push_back(static_cast<char16_t>(ACode));
  } else {
    AText.push_back(static_cast<char16_t>(0xD800 + ((ACode - 0x10000) >> 10)));
    AText.push_back(static_cast<char16_t>(0xDC00 + ((ACode - 0x10000) & 0x3FF)));
  }
}

// The reference decoding: at each position take the longest run of bytes that is a whole
// well-formed sequence or a prefix of one. A whole sequence gives its value; a prefix that
// cannot be completed (or a byte that begins nothing) is one maximal ill-formed subsequence,
// which becomes one U+FFFD or, escaped, one lone surrogate per byte.
std::u16string ReferenceDecode(const unsigned char* AData, size_t ASize, bool AEscape,
                               bool& AWellFormed) {
  const TWellFormed& Table = WellFormed();
  std::u16string Text;
  AWellFormed = true;
  size_t Pos = 0;
  while (Pos < ASize) {
    size_t Prefix = 0;  // length of the longest start of a sequence found here
    int32_t Code = TWellFormed::kNothing;
    for (size_t Length = 1; Length <= 4 && Pos + Length <= ASize; ++Length) {
      int32_t Found = Table.Find(AData + Pos, Length);
      if (Found == TWellFormed::kNothing) break;
      Prefix = Length;
      if (Found >= 0) {
        Code = Found;
        break;
      }
    }
    if (Code >= 0) {
      AppendCodePoint(static_cast<uint32_t>(Code), Text);
      Pos += Prefix;
      continue;
    }
    AWellFormed = false;
    size_t Bad = Prefix == 0 ? 1 : Prefix;
    if (AEscape)
      for (size_t I = 0; I < Bad; ++I)
        Text.push_back(static_cast<char16_t>(0xDC00 + AData[Pos + I]));
    else
      Text.push_back(kReplacement);
    Pos += Bad;
  }
  return Text;
}

// AText with every lone surrogate replaced by U+FFFD.
std::u16string WithoutLoneSurrogates(const std::u16string& AText) {
  std::u16string Result;
  for (size_t I = 0; I < AText.size(); ++I) {
    char16_t Ch = AText[I];
    bool High = Ch >= 0xD800 && Ch <= 0xDBFF;
    bool Low = Ch >= 0xDC00 && Ch <= 0xDFFF;
    if (High && I + 1 < AText.size() && AText[I + 1] >= 0xDC00 && AText[I + 1] <= 0xDFFF) {
      Result.push_back(Ch);
      Result.push_back(AText[++I]);
    } else {
      Result.push_back(High || Low ? kReplacement : Ch);
    }
  }
  return Result;
}

std::u16string ReferenceDecode(const std::string& ABytes, bool AEscape) {
  bool Ignored;
  return ReferenceDecode(reinterpret_cast<const unsigned char*>(ABytes.data()), ABytes.size(),
                         AEscape, Ignored);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const std::string Bytes(reinterpret_cast<const char*>(AData), ASize);

  bool WellFormedInput;
  std::u16string Replaced = DecodeUtf8(Bytes, TInvalidBytes::Replace);
  Check(Replaced == ReferenceDecode(AData, ASize, false, WellFormedInput),
        "replacing decoder agrees with the reference");
  std::u16string Escaped = DecodeUtf8(Bytes, TInvalidBytes::Escape);
  Check(Escaped == ReferenceDecode(Bytes, true), "escaping decoder agrees with the reference");

  // Appending decodes the same way after text already there.
  std::u16string Appended = u"x\uFFFD";
  AppendDecodedUtf8(Bytes, TInvalidBytes::Replace, Appended);
  Check(Appended == u"x\uFFFD" + Replaced, "appending keeps what was there");

  // Decoded a piece at a time, a character cut at a piece's end carried over to the next, as
  // files are read: the text is the same wherever the cuts fall. The input's own bytes pick
  // the lengths of the pieces.
  std::u16string Pieced;
  std::string Piece;
  for (size_t Pos = 0, Step = 0; Pos < ASize;) {
    const size_t Length = std::min<size_t>(ASize - Pos, 1 + AData[Step++ % ASize] % 8);
    Piece.append(Bytes, Pos, Length);
    Pos += Length;
    const size_t Carried = Pos == ASize ? 0 : Utf8CarryLength(Piece);
    Check(Carried <= 3, "at most three bytes are carried over");
    AppendDecodedUtf8(std::string_view(Piece).substr(0, Piece.size() - Carried),
                      TInvalidBytes::Replace, Pieced);
    Piece.erase(0, Piece.size() - Carried);
  }
  Check(Pieced == Replaced, "decoding in pieces agrees with decoding in one go");

  // Cut for a converter that takes each piece on its own: the cut leaves three to six bytes,
  // ends no character that could still continue, and the two sides decode as the whole does.
  // A well-formed character that the end cuts short is open there.
  const size_t Cut = Utf8Cut(Bytes);
  Check(Cut <= ASize && ASize - Cut >= std::min<size_t>(ASize, 3) && ASize - Cut <= 6,
        "the cut leaves three to six bytes");
  const std::string_view Head = std::string_view(Bytes).substr(0, Cut);
  Check(Cut == 0 || !IsUtf8Continuation(AData[Cut]) || !Utf8EndsInOpenCharacter(Head),
        "the cut comes before a character or where none is open");
  Check(DecodeUtf8(Head, TInvalidBytes::Replace) +
                DecodeUtf8(std::string_view(Bytes).substr(Cut), TInvalidBytes::Replace) ==
            Replaced,
        "the two sides of the cut decode as the whole");
  for (size_t Length = 1; Length <= std::min<size_t>(ASize, 3); ++Length)
    if (WellFormed().Find(AData + ASize - Length, Length) == TWellFormed::kPrefix)
      Check(Utf8EndsInOpenCharacter(Bytes), "a character cut short at the end is open");

  // Escaped names come back byte for byte.
  Check(EncodeUtf8(Escaped, true) == Bytes, "escaped text encodes back to its bytes");

  // Decoded text encodes to well-formed UTF-8 that decodes to the same text.
  std::string Encoded = EncodeUtf8(Replaced, false);
  bool EncodedWellFormed;
  Check(ReferenceDecode(reinterpret_cast<const unsigned char*>(Encoded.data()), Encoded.size(),
                        false, EncodedWellFormed) == Replaced &&
            EncodedWellFormed,
        "decoded text encodes to well-formed UTF-8 of the same text");
  if (WellFormedInput) Check(Encoded == Bytes, "well-formed input round-trips unchanged");

  // The same bytes as UTF-16 units: any text encodes to well-formed UTF-8, lone surrogates
  // as U+FFFD; unescaping turns only U+DC80..U+DCFF into single bytes.
  std::u16string Units(ASize / 2, u'\0');
  for (size_t I = 0; I < Units.size(); ++I)
    Units[I] = static_cast<char16_t>(AData[2 * I] | (AData[2 * I + 1] << 8));
  std::string FromUnits = EncodeUtf8(Units, false);
  Check(ReferenceDecode(FromUnits, false) == WithoutLoneSurrogates(Units),
        "any text encodes to UTF-8 with lone surrogates replaced");
  // Unescaping: a lone U+DC80..U+DCFF is the byte it stands for, and the text around it
  // encodes as it would on its own.
  std::string Pieces;
  size_t PieceStart = 0;
  for (size_t I = 0; I < Units.size(); ++I) {
    char16_t Ch = Units[I];
    bool AfterHigh = I > 0 && Units[I - 1] >= 0xD800 && Units[I - 1] <= 0xDBFF;
    if (Ch < 0xDC80 || Ch > 0xDCFF || AfterHigh) continue;
    AppendEncodedUtf8(std::u16string_view(Units).substr(PieceStart, I - PieceStart), false, Pieces);
    Pieces.push_back(static_cast<char>(Ch - 0xDC00));
    PieceStart = I + 1;
  }
  AppendEncodedUtf8(std::u16string_view(Units).substr(PieceStart), false, Pieces);
  Check(EncodeUtf8(Units, true) == Pieces, "unescaping turns only lone U+DC80..U+DCFF into bytes");
  return 0;
}
