// Utf8: UTF-8 decoding and encoding, and where a piece of UTF-8 bytes may end.

#include "Utf8.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "Sse2.h"
#include "Strg.h"

namespace {

// Length of the well-formed sequence a lead byte opens and the range allowed for the byte
// after it; 0 for a byte that can open none.
int SequenceLength(unsigned char ALead, unsigned char& ALow, unsigned char& AHigh) {
  ALow = 0x80;
  AHigh = 0xBF;
  // C0 and C1 would begin overlong forms, F5 up what lies above U+10FFFF.
  if (ALead < 0xC2 || ALead > 0xF4) return 0;
  if (ALead == 0xE0) ALow = 0xA0;   // no overlong forms
  if (ALead == 0xED) AHigh = 0x9F;  // no encoded surrogates
  if (ALead == 0xF0) ALow = 0x90;   // no overlong forms
  if (ALead == 0xF4) AHigh = 0x8F;  // nothing above U+10FFFF
  return static_cast<int>(Utf8SequenceLength(ALead));
}

// Writes ACode at AOut as one unit or a surrogate pair; returns the position after it.
char16_t* PutCodePoint(uint32_t ACode, char16_t* AOut) {
  if (ACode < 0x10000) {
    *AOut++ = static_cast<char16_t>(ACode);
  } else {
    ACode -= 0x10000;
    *AOut++ = static_cast<char16_t>(0xD800 + (ACode >> 10));
    *AOut++ = static_cast<char16_t>(0xDC00 + (ACode & 0x3FF));
  }
  return AOut;
}

// Widens the run of ASCII bytes at the start of [P, End) into AOut, in the same pass that finds
// where it ends, and returns its length: sixteen bytes at a time with SSE2, eight at a time
// elsewhere. AOut has room for a unit for each byte of [P, End); with SSE2 the units after the
// run, up to the end of the block that ends it, are written too, for the caller to overwrite.
size_t WidenAsciiRun(const unsigned char* P, const unsigned char* End, char16_t* AOut) {
  const unsigned char* Start = P;
#ifdef QUARRIN_SSE2
  // No run at all, as between the letters of a script beyond ASCII, writes nothing.
  if (P < End && *P >= 0x80) return 0;
  for (size_t Blocks = static_cast<size_t>(End - P) / 16; Blocks > 0; --Blocks) {
    if (const unsigned Other = WidenSixteenBytes(P, AOut))
      return static_cast<size_t>(P - Start) + static_cast<size_t>(std::countr_zero(Other));
    P += 16;
    AOut += 16;
  }
#else
  while (End - P >= 8) {
    uint64_t Word;
    std::memcpy(&Word, P, 8);
    if (Word & 0x8080808080808080ull) break;
    for (int I = 0; I < 8; ++I)
      AOut[I] = P[I];
    P += 8;
    AOut += 8;
  }
#endif
  while (P < End && *P < 0x80)
    *AOut++ = *P++;
  return static_cast<size_t>(P - Start);
}

// Decodes ABytes into AOut, which has room for a unit for each byte, and returns how many units
// it wrote: no byte yields more than one (a four-byte sequence yields two).
size_t DecodeUtf8Into(std::string_view ABytes, TInvalidBytes AMode, char16_t* AOut) {
  const auto* P = reinterpret_cast<const unsigned char*>(ABytes.data());
  const auto* End = P + ABytes.size();
  char16_t* Out = AOut;
  while (P < End) {
    // Plain ASCII, the bulk of any source file, is widened a block at a time.
    size_t Run = WidenAsciiRun(P, End, Out);
    Out += Run;
    P += Run;
    if (P == End) break;

    unsigned char Low, High;
    int Length = SequenceLength(*P, Low, High);
    uint32_t Code = Length == 2 ? (*P & 0x1F) : Length == 3 ? (*P & 0x0F) : (*P & 0x07);
    int Taken = 1;
    while (Taken < Length && P + Taken < End) {
      unsigned char Byte = P[Taken];
      bool Fits = Taken == 1 ? (Byte >= Low && Byte <= High) : IsUtf8Continuation(Byte);
      if (!Fits) break;
      Code = (Code << 6) | (Byte & 0x3F);
      ++Taken;
    }
    if (Length != 0 && Taken == Length) {
      Out = PutCodePoint(Code, Out);
    } else if (AMode == TInvalidBytes::Replace) {
      *Out++ = kReplacementCharacter;
    } else {
      for (int I = 0; I < Taken; ++I)
        *Out++ = EscapedByte(P[I]);
    }
    P += Taken;
  }
  return static_cast<size_t>(Out - AOut);
}

}  // namespace

void AppendDecodedUtf8(std::string_view ABytes, TInvalidBytes AMode, std::u16string& AText) {
  // Room for one unit per byte is made once, left as it is until the decoding writes it, and
  // the text then cut to what was written.
  AppendWritten(AText, ABytes.size(),
                [&](char16_t* AOut) { return DecodeUtf8Into(ABytes, AMode, AOut); });
}

size_t Utf8CarryLength(std::string_view ABytes) {
  // A byte that is not a continuation byte always begins a character, complete or not. The
  // last such byte within reach of a sequence's length is held back when it could open a
  // sequence longer than the bytes left; every byte after the ones before it ends a character.
  // Bytes that open no sequence for us (C0, C1, F5 up) are held back too: for a decoder that
  // reads them as leads it makes a difference, and for ours holding back is harmless.
  const size_t Reach = std::min<size_t>(ABytes.size(), 3);
  for (size_t Back = 1; Back <= Reach; ++Back) {
    const auto Byte = static_cast<unsigned char>(ABytes[ABytes.size() - Back]);
    if (IsUtf8Continuation(Byte)) continue;
    return Utf8SequenceLength(Byte) > Back ? Back : 0;
  }
  return 0;
}

bool Utf8EndsInOpenCharacter(std::string_view ABytes) {
  for (size_t Back = 1; Back <= std::min<size_t>(ABytes.size(), 3); ++Back) {
    const auto Byte = static_cast<unsigned char>(ABytes[ABytes.size() - Back]);
    if (Utf8SequenceLength(Byte) > Back) return true;
  }
  return false;
}

size_t Utf8Cut(std::string_view ABytes) {
  for (size_t Cut = ABytes.size() > 3 ? ABytes.size() - 3 : 0; Cut > 0; --Cut)
    if (!IsUtf8Continuation(static_cast<unsigned char>(ABytes[Cut])) ||
        !Utf8EndsInOpenCharacter(ABytes.substr(0, Cut)))
      return Cut;
  return 0;
}

std::u16string DecodeUtf8(std::string_view ABytes, TInvalidBytes AMode) {
  std::u16string Text;
  AppendDecodedUtf8(ABytes, AMode, Text);
  return Text;
}

void AppendEncodedUtf8(std::u16string_view AText, bool AUnescape, std::string& ABytes) {
  ABytes.reserve(ABytes.size() + AText.size());
  for (size_t I = 0; I < AText.size(); ++I) {
    uint32_t Code = AText[I];
    if (Code < 0x80) {
      // A run of ASCII is narrowed into a block on the stack and appended a block at a time,
      // rather than a byte at a time.
      char Block[256];
      size_t Count = 0;
      while (I < AText.size() && AText[I] < 0x80) {
        Block[Count++] = static_cast<char>(AText[I++]);
        if (Count == sizeof Block) {
          ABytes.append(Block, Count);
          Count = 0;
        }
      }
      ABytes.append(Block, Count);
      --I;  // the loop's step moves on to the character that ended the run
      continue;
    }
    if (IsHighSurrogate(AText[I]) && I + 1 < AText.size() && IsLowSurrogate(AText[I + 1])) {
      Code = 0x10000 + ((Code - 0xD800) << 10) + (AText[++I] - 0xDC00);
    } else if (IsSurrogate(AText[I])) {
      if (AUnescape && IsEscapedByte(AText[I])) {
        ABytes.push_back(UnescapedByte(AText[I]));
        continue;
      }
      Code = kReplacementCharacter;
    }
    if (Code < 0x800) {
      ABytes.push_back(static_cast<char>(0xC0 | (Code >> 6)));
    } else if (Code < 0x10000) {
      ABytes.push_back(static_cast<char>(0xE0 | (Code >> 12)));
      ABytes.push_back(static_cast<char>(0x80 | ((Code >> 6) & 0x3F)));
    } else {
      ABytes.push_back(static_cast<char>(0xF0 | (Code >> 18)));
      ABytes.push_back(static_cast<char>(0x80 | ((Code >> 12) & 0x3F)));
      ABytes.push_back(static_cast<char>(0x80 | ((Code >> 6) & 0x3F)));
    }
    ABytes.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
  }
}

std::string EncodeUtf8(std::u16string_view AText, bool AUnescape) {
  std::string Bytes;
  AppendEncodedUtf8(AText, AUnescape, Bytes);
  return Bytes;
}

void TUtf8Check::Feed(std::string_view ABytes) {
  const auto* In = reinterpret_cast<const unsigned char*>(ABytes.data());
  const auto* End = In + ABytes.size();
  while (In < End && !FBad) {
    if (FNeeded == 0) {
      // Runs of ASCII, 32 bytes at a time while no byte has its high bit, then 8 at a time.
      while (End - In >= 32) {
        uint64_t Words[4];
        std::memcpy(Words, In, 32);
        if (((Words[0] | Words[1] | Words[2] | Words[3]) & 0x8080808080808080ULL) != 0) break;
        In += 32;
      }
      while (End - In >= 8) {
        uint64_t Word;
        std::memcpy(&Word, In, 8);
        if ((Word & 0x8080808080808080ULL) != 0) break;
        In += 8;
      }
      if (In == End) break;
      const unsigned char Byte = *In++;
      if (Byte < 0x80) continue;
      // The first byte sets how many continuation bytes follow and the range of the first of
      // them, which rules out overlong forms, surrogates and values past U+10FFFF.
      FLow = 0x80;
      FHigh = 0xBF;
      if (Byte >= 0xC2 && Byte <= 0xDF) {
        FNeeded = 1;
      } else if (Byte >= 0xE0 && Byte <= 0xEF) {
        FNeeded = 2;
        if (Byte == 0xE0) FLow = 0xA0;
        if (Byte == 0xED) FHigh = 0x9F;
      } else if (Byte >= 0xF0 && Byte <= 0xF4) {
        FNeeded = 3;
        if (Byte == 0xF0) FLow = 0x90;
        if (Byte == 0xF4) FHigh = 0x8F;
      } else {
        FBad = true;
      }
      continue;
    }
    const unsigned char Byte = *In++;
    if (Byte < FLow || Byte > FHigh) {
      FBad = true;
      break;
    }
    FLow = 0x80;
    FHigh = 0xBF;
    --FNeeded;
  }
}
