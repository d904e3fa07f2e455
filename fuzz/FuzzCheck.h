// FuzzCheck: how the fuzz targets report a broken invariant.
//
// A target checks what must hold for every input; the first check that fails names the
// invariant on standard error and aborts, which libFuzzer records as a finding together
// with the input that caused it.

#pragma once

#include <cstdio>
#include <cstdlib>

/// Aborts with AWhat on standard error unless ACondition holds.
inline void Check(bool ACondition, const char* AWhat) {
  if (ACondition) return;
  std::fprintf(stderr, "invariant broken: %s\n", AWhat);
  std::abort();
}
