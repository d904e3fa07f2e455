// TextSlices: a long text cut into slices for a writer that sends its output out as it goes,
// so that a record of a literal of a gigabyte is never held whole in the output's room.

#pragma once

#include <cstddef>
#include <string_view>

/// The units of a slice: large enough that a slice costs nothing beside its text.
inline constexpr std::size_t kTextSliceUnits = std::size_t{1} << 16;

/// Calls ASlice with each slice of AText in order, of kTextSliceUnits or one more: a slice
/// never ends between the two units of a surrogate pair, nor between the CR and the LF of a
/// line break, so that each is written as the whole text would write it.
template <typename TSliceFn>
void ForEachTextSlice(std::u16string_view AText, TSliceFn&& ASlice) {
  while (!AText.empty()) {
    std::size_t Size = AText.size() <= kTextSliceUnits ? AText.size() : kTextSliceUnits;
    if (Size < AText.size()) {
      const char16_t Last = AText[Size - 1];
      if ((Last >= 0xD800 && Last <= 0xDBFF) || Last == u'\r') ++Size;
    }
    ASlice(AText.substr(0, Size));
    AText.remove_prefix(Size);
  }
}
