// Sse2: whether the target has SSE2, for the code that takes sixteen bytes at a time with it.
//
// Every x86-64 target has it, the Windows build included, whose compiler need not say so; a
// 32-bit x86 target has it when the compiler is told to use it. Where QUARRIN_SSE2 is defined,
// the SSE2 intrinsics are declared, and the block steps the decoders share.

#pragma once

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define QUARRIN_SSE2 1

/// Widens the sixteen bytes at AIn to sixteen UTF-16 units at AOut, each byte the low half of
/// its unit, and returns which of them are from 0x80 up (bit I for the byte at AIn + I): the
/// units of those are not ASCII's, and a decoder puts its own in their place.
inline unsigned WidenSixteenBytes(const unsigned char* AIn, char16_t* AOut) {
  const __m128i Bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(AIn));
  const __m128i Zero = _mm_setzero_si128();
  _mm_storeu_si128(reinterpret_cast<__m128i*>(AOut), _mm_unpacklo_epi8(Bytes, Zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(AOut + 8), _mm_unpackhi_epi8(Bytes, Zero));
  return static_cast<unsigned>(_mm_movemask_epi8(Bytes));
}
#endif
