// Prefilter: finds the first of a few code units in a stretch of UTF-16 text, counting the line
// ends on the way; and the rule of where a line ends, which the scanner's reading of one
// character follows too.
//
// The scanner uses it to pass in one step over runs of characters on which its state could only
// stay, and in the literal pull to jump from one character that may open a literal or a comment
// to the next, keeping its line count right. The search has two versions: a plain loop, and a
// vectorised one that takes sixteen code units at a time with SSE2 where the target has it
// (every x86-64 target, the Windows build included) and is the plain loop elsewhere. Both give
// the same results; both are callable so that each can be checked against the other.

#ifndef QUARRIN_PREFILTER_H_
#define QUARRIN_PREFILTER_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "PascalChars.h"
#include "Sse2.h"

// The step of a vectorised loop must be inlined into it at every optimisation level; left to
// itself the compiler may make it a call per block.
#if defined(__GNUC__)
#define QUARRIN_PREFILTER_INLINE __attribute__((always_inline))
#else
#define QUARRIN_PREFILTER_INLINE
#endif

/// True when AUnit is a CR or a LF. Either one puts the unit after it in column 1.
constexpr bool IsLineBreak(char16_t AUnit) {
  return AUnit <= u'\r' && (AUnit == u'\r' || AUnit == u'\n');
}

/// The line-end rule, for every reader of the text: true when AUnit ends a line, with ABefore
/// the unit before it (NUL at the start of the text). A CR ends a line; a LF ends one unless it
/// follows a CR, whose line end it completes, so that CR, LF and CR LF each end one line.
constexpr bool EndsLine(char16_t ABefore, char16_t AUnit) {
  return AUnit == u'\r' || (AUnit == u'\n' && ABefore != u'\r');
}

/// What a search looks for: one to three single ASCII code units, and up to three pairs of
/// them, each unit one of 1 to 127. A pair is found at its first unit where its second unit
/// directly follows; a first unit alone, or at the end of the range, is not found.
class TUnitSet {
 public:
  /// The most single units a set holds.
  static constexpr std::size_t kMaxUnits = 3;
  /// The most pairs a set holds.
  static constexpr std::size_t kMaxPairs = 3;

  /// The set of the units in AUnits (one to kMaxUnits of them) and of the pairs in APairs (up to
  /// kMaxPairs, separated by blanks: u"(* //" holds the pairs "(*" and "//").
  constexpr explicit TUnitSet(std::u16string_view AUnits, std::u16string_view APairs = {})
      : FPairCount((APairs.size() + 1) / 3) {
    // A smaller set repeats its first unit, and its first pair.
    for (std::size_t I = 0; I < kMaxUnits; ++I)
      Fill(FSplat[I], AUnits[I < AUnits.size() ? I : 0]);
    for (char16_t Unit : AUnits)
      Add(FMask, Unit);
    for (std::size_t I = 0; I < kMaxPairs && FPairCount != 0; ++I) {
      const std::size_t Pair = I < FPairCount ? I : 0;
      for (std::size_t J = 0; J < 2; ++J) {
        FPairs[I][J] = APairs[3 * Pair + J];
        Fill(FPairSplat[I][J], FPairs[I][J]);
      }
      Add(FFirstMask, FPairs[I][0]);
    }
  }

  /// True when ACh is one of the set's single units.
  constexpr bool Has(char16_t ACh) const { return In(FMask, ACh); }
  /// True when ACh is the first unit of one of the set's pairs.
  constexpr bool IsPairFirst(char16_t ACh) const { return In(FFirstMask, ACh); }
  /// True when AFirst directly followed by ASecond is one of the set's pairs.
  constexpr bool HasPair(char16_t AFirst, char16_t ASecond) const {
    for (std::size_t I = 0; I < FPairCount; ++I)
      if (AFirst == FPairs[I][0] && ASecond == FPairs[I][1]) return true;
    return false;
  }
  /// True when a search stops at ACh with ANext after it (NUL at the end of the text).
  constexpr bool StopsAt(char16_t ACh, char16_t ANext) const {
    return Has(ACh) || (IsPairFirst(ACh) && HasPair(ACh, ANext));
  }
  /// True when the set holds pairs.
  constexpr bool HasPairs() const { return FPairCount != 0; }
  /// Sixteen copies of the I-th unit as bytes, for I below kMaxUnits; a set of fewer units
  /// repeats its first one.
  const char* Splat(std::size_t I) const { return FSplat[I]; }
  /// Sixteen copies of the J-th unit (0 or 1) of the I-th pair, for I below kMaxPairs; a set of
  /// fewer pairs repeats its first one.
  const char* PairSplat(std::size_t I, std::size_t J) const { return FPairSplat[I][J]; }

 private:
  static constexpr void Fill(char (&ABytes)[16], char16_t AUnit) {
    for (char& Byte : ABytes)
      Byte = static_cast<char>(AUnit);
  }
  static constexpr void Add(std::uint64_t (&AMask)[2], char16_t AUnit) {
    AMask[AUnit >> 6] |= std::uint64_t{1} << (AUnit & 63);
  }
  static constexpr bool In(const std::uint64_t (&AMask)[2], char16_t ACh) {
    return ACh < 128 && ((AMask[ACh >> 6] >> (ACh & 63)) & 1) != 0;
  }

  alignas(16) char FSplat[kMaxUnits][16] = {};
  alignas(16) char FPairSplat[kMaxPairs][2][16] = {};
  char16_t FPairs[kMaxPairs][2] = {};
  std::size_t FPairCount;
  std::uint64_t FMask[2] = {};
  std::uint64_t FFirstMask[2] = {};
};

/// Where a search stopped, and the lines that end on the way (EndsLine).
struct TFound {
  /// The first single unit or first unit of a pair found, or the end of the range when there is
  /// none.
  const char16_t* At = nullptr;
  /// How many lines end before At.
  std::size_t Lines = 0;
  /// The last CR or LF before At, or null when there is none.
  const char16_t* LastLineEnd = nullptr;
};

/// Finds the first place in [AFrom, ATo) where a unit or a pair of ASet stands and counts the
/// lines that end before it; ABefore is the unit before AFrom (NUL when there is none), which
/// decides whether a LF at AFrom ends a line. A pair's second unit must lie before ATo. One unit
/// at a time.
inline TFound FindFirstOfPlain(const char16_t* AFrom, const char16_t* ATo, const TUnitSet& ASet,
                               char16_t ABefore) {
  TFound Found;
  for (const char16_t* From = AFrom; AFrom != ATo; ++AFrom) {
    const char16_t Ch = *AFrom;
    if (ASet.Has(Ch)) break;
    if (ASet.IsPairFirst(Ch) && AFrom + 1 != ATo && ASet.HasPair(Ch, AFrom[1])) [[unlikely]]
      break;
    if (IsLineBreak(Ch)) [[unlikely]] {
      Found.Lines += EndsLine(AFrom == From ? ABefore : AFrom[-1], Ch);
      Found.LastLineEnd = AFrom;
    }
  }
  Found.At = AFrom;
  return Found;
}

#ifdef QUARRIN_SSE2
namespace prefilter_detail {

inline __m128i Splat(const char* ABytes) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(ABytes));
}

// Sixteen code units from AAt on, narrowed to bytes with unsigned saturation: 1 to 255 stay
// themselves, 256 to 32767 become 255 and 32768 up become 0. Every unit looked for is below
// 128, so a byte equals one of them exactly when its code unit does.
QUARRIN_PREFILTER_INLINE inline __m128i Narrow(const char16_t* AAt) {
  return _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(AAt)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(AAt + 8)));
}

// The places of a block that directly follow a place of AMatch, a mask of the block: each place
// of AMatch moves on by one, and the last place of ACarry, the same mask of the block before,
// becomes the first. That place is all that crosses the edge from one block to the next.
QUARRIN_PREFILTER_INLINE inline __m128i Follows(__m128i AMatch, __m128i ACarry) {
  return _mm_or_si128(_mm_slli_si128(AMatch, 1), _mm_srli_si128(ACarry, 15));
}

// FindFirstOfVector for a range of at least sixteen units, with APairs telling whether ASet
// holds pairs; a set without them pays nothing for looking at the next unit.
template <bool APairs>
TFound FindFirstOfBlocks(const char16_t* AFrom, const char16_t* ATo, const TUnitSet& ASet,
                         char16_t ABefore) {
  const __m128i U0 = Splat(ASet.Splat(0));
  const __m128i U1 = Splat(ASet.Splat(1));
  const __m128i U2 = Splat(ASet.Splat(2));
  const __m128i P0 = Splat(ASet.PairSplat(0, 0)), Q0 = Splat(ASet.PairSplat(0, 1));
  const __m128i P1 = Splat(ASet.PairSplat(1, 0)), Q1 = Splat(ASet.PairSplat(1, 1));
  const __m128i P2 = Splat(ASet.PairSplat(2, 0)), Q2 = Splat(ASet.PairSplat(2, 1));
  const __m128i CR = _mm_set1_epi8('\r');
  const __m128i LF = _mm_set1_epi8('\n');
  const __m128i Zero = _mm_setzero_si128();
  const __m128i Places = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  TFound Found;
  Found.At = ATo;
  // Each byte of Counts adds up the line ends at its place in the blocks of sixteen, at most 255
  // of them before they are summed up.
  __m128i Counts = Zero;
  unsigned Pending = 0;
  auto Sum = [&] {
    const __m128i Sums = _mm_sad_epu8(Counts, Zero);
    Found.Lines += static_cast<std::size_t>(_mm_cvtsi128_si32(Sums)) +
                   static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(Sums, 8)));
    Counts = Zero;
    Pending = 0;
  };
  // The block of the last line end found, and where its line ends are.
  const char16_t* EndsAt = nullptr;
  unsigned EndsBits = 0;
  // The CR carry: the CR places of the block taken last, whose last one tells whether the next
  // block's first unit follows a CR. Before the first block it stands for the unit before AFrom.
  __m128i CRCarry = ABefore == u'\r' ? _mm_set1_epi8(-1) : Zero;
  // Takes the block of sixteen units at AAt, of which the first ASkip were taken already, and
  // which ALast tells is the last of the range; returns true when it holds a unit or a pair of
  // the set, which is then in Found.At.
  auto Take = [&](const char16_t* AAt, int ASkip, bool ALast) QUARRIN_PREFILTER_INLINE {
    const __m128i Bytes = Narrow(AAt);
    __m128i Hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(Bytes, U0), _mm_cmpeq_epi8(Bytes, U1)),
                               _mm_cmpeq_epi8(Bytes, U2));
    if constexpr (APairs) {
      // The unit after each one; after the last block's last unit there is none.
      const __m128i Next = ALast ? _mm_srli_si128(Bytes, 1) : Narrow(AAt + 1);
      auto Pair = [&](__m128i AFirst, __m128i ASecond) {
        return _mm_and_si128(_mm_cmpeq_epi8(Bytes, AFirst), _mm_cmpeq_epi8(Next, ASecond));
      };
      Hit = _mm_or_si128(Hit, _mm_or_si128(_mm_or_si128(Pair(P0, Q0), Pair(P1, Q1)), Pair(P2, Q2)));
    }
    const __m128i IsCR = _mm_cmpeq_epi8(Bytes, CR);
    const __m128i IsLF = _mm_cmpeq_epi8(Bytes, LF);
    // EndsLine, sixteen units at a time: every CR, and every LF that does not follow a CR.
    __m128i Counted = _mm_or_si128(IsCR, _mm_andnot_si128(Follows(IsCR, CRCarry), IsLF));
    unsigned Ends = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(IsCR, IsLF)));
    unsigned Hits = static_cast<unsigned>(_mm_movemask_epi8(Hit));
    if ((Hits | static_cast<unsigned>(ASkip)) != 0) [[unlikely]] {
      // Only the units from ASkip up to the first hit count.
      const unsigned Taken = ~0u << ASkip;
      Hits &= Taken;
      const int Stop = Hits != 0 ? std::countr_zero(Hits) : 16;
      const unsigned Kept = Taken & ((1u << Stop) - 1);
      if ((Ends & ~Kept) != 0) {
        // Line ends outside the units taken are not counted; mostly there are none to drop.
        Counted = _mm_and_si128(
            Counted,
            _mm_and_si128(_mm_cmpgt_epi8(Places, _mm_set1_epi8(static_cast<char>(ASkip - 1))),
                          _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(Stop)), Places)));
        Ends &= Kept;
      }
      if (Hits != 0) Found.At = AAt + Stop;
    }
    Counts = _mm_sub_epi8(Counts, Counted);  // a counted byte is -1
    // Chosen without a branch: whether a block holds a line end is hard to predict.
    EndsAt = Ends != 0 ? AAt : EndsAt;
    EndsBits = Ends != 0 ? Ends : EndsBits;
    CRCarry = IsCR;
    return Hits != 0;
  };
  // A block whose last unit may begin a pair is taken here only with the unit after it in range.
  for (; ATo - AFrom >= 16 + APairs; AFrom += 16) {
    if (Take(AFrom, 0, false)) break;
    if (++Pending == 255) Sum();
  }
  // The last sixteen units overlap what was taken already.
  if (Found.At == ATo && AFrom != ATo) Take(ATo - 16, static_cast<int>(16 - (ATo - AFrom)), true);
  Sum();
  if (EndsAt != nullptr) Found.LastLineEnd = EndsAt + (31 - std::countl_zero(EndsBits));
  return Found;
}

}  // namespace prefilter_detail
#endif

/// What FindFirstOfPlain returns, found sixteen code units at a time where SSE2 is available.
inline TFound FindFirstOfVector(const char16_t* AFrom, const char16_t* ATo, const TUnitSet& ASet,
                                char16_t ABefore) {
#ifdef QUARRIN_SSE2
  if (ATo - AFrom < 16) return FindFirstOfPlain(AFrom, ATo, ASet, ABefore);
  return ASet.HasPairs() ? prefilter_detail::FindFirstOfBlocks<true>(AFrom, ATo, ASet, ABefore)
                         : prefilter_detail::FindFirstOfBlocks<false>(AFrom, ATo, ASet, ABefore);
#else
  return FindFirstOfPlain(AFrom, ATo, ASet, ABefore);
#endif
}

/// True when the units at AAt are ALower, a word of lower-case ASCII letters, in any letter
/// case (EqualsInAnyCase on as many units as the word has).
inline bool IsWordInAnyCase(const char16_t* AAt, std::u16string_view ALower) {
  return EqualsInAnyCase(std::u16string_view(AAt, ALower.size()), ALower);
}

/// The first place in [AFrom, ATo) where ALower, a word of two or more lower-case ASCII
/// letters, stands in any letter case; ATo when it stands nowhere. One place at a time.
inline const char16_t* FindWordPlain(const char16_t* AFrom, const char16_t* ATo,
                                     std::u16string_view ALower) {
  for (; ATo - AFrom >= static_cast<std::ptrdiff_t>(ALower.size()); ++AFrom)
    if (IsWordInAnyCase(AFrom, ALower)) return AFrom;
  return ATo;
}

/// What FindWordPlain returns, found sixteen places at a time where SSE2 is available: the
/// places whose first and last units fold to the word's first and last letters are tried. A
/// unit with bit 5 set is a lower-case letter exactly when it is that letter in either case, so
/// setting the bit folds sixteen units as LowerAscii would for the letters of the word.
inline const char16_t* FindWordVector(const char16_t* AFrom, const char16_t* ATo,
                                      std::u16string_view ALower) {
#ifdef QUARRIN_SSE2
  const std::ptrdiff_t Last = static_cast<std::ptrdiff_t>(ALower.size()) - 1;
  const __m128i Fold = _mm_set1_epi8(0x20);
  const __m128i First = _mm_set1_epi8(static_cast<char>(ALower.front()));
  const __m128i End = _mm_set1_epi8(static_cast<char>(ALower.back()));
  // Sixteen places from AFrom, with the sixteen units that end each place's word in range.
  for (; ATo - AFrom >= 16 + Last; AFrom += 16) {
    const __m128i Starts = _mm_or_si128(prefilter_detail::Narrow(AFrom), Fold);
    const __m128i Ends = _mm_or_si128(prefilter_detail::Narrow(AFrom + Last), Fold);
    unsigned Hits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(Starts, First), _mm_cmpeq_epi8(Ends, End))));
    for (; Hits != 0; Hits &= Hits - 1) {
      const char16_t* At = AFrom + std::countr_zero(Hits);
      if (IsWordInAnyCase(At, ALower)) return At;
    }
  }
#endif
  return FindWordPlain(AFrom, ATo, ALower);
}

#endif  // QUARRIN_PREFILTER_H_
