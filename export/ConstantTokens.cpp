// ConstantTokens: the finder's view of the scanner's tokens; the ring's growth.

#include "ConstantTokens.h"

#include <utility>

namespace constant_finder {

void TTokenStream::Grow() {
  std::vector<TToken> Ring(FRing.size() * 2);
  std::vector<std::size_t> Offsets(FRing.size() * 2);
  std::vector<TTextPosition> Ends(FRing.size() * 2);
  std::vector<TExtent> Extents(FRing.size() * 2);
  for (std::size_t I = 0; I < FCount; ++I) {
    std::swap(Ring[I], FRing[Slot(I)]);
    Offsets[I] = FOffsets[Slot(I)];
    Ends[I] = FEnds[Slot(I)];
    Extents[I] = FExtents[Slot(I)];
  }
  FRing.swap(Ring);
  FOffsets.swap(Offsets);
  FEnds.swap(Ends);
  FExtents.swap(Extents);
  FHead = 0;
}

}  // namespace constant_finder
