// Sse2: whether the target has SSE2, for the code that takes sixteen bytes at a time with it.
//
// Every x86-64 target has it, the Windows build included, whose compiler need not say so; a
// 32-bit x86 target has it when the compiler is told to use it. Where QUARRIN_SSE2 is defined,
// the SSE2 intrinsics are declared.

#pragma once

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define QUARRIN_SSE2 1
#endif
