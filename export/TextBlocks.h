// TextBlocks: texts kept one after another in blocks that never move, so that a view of a kept
// text stays valid however many more are kept, and a text costs no allocation of its own. A
// file's constants and a catalogue's entries keep their texts so: a file of millions of short
// constants would otherwise spend more on the strings' own room than on their characters.

#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

/// Texts of TChar kept in blocks.
template <typename TChar>
class TTextBlocks {
 public:
  using TView = std::basic_string_view<TChar>;

  TTextBlocks() = default;
  TTextBlocks(TTextBlocks&& AOther) noexcept { Swap(AOther); }
  TTextBlocks& operator=(TTextBlocks&& AOther) noexcept {
    TTextBlocks(std::move(AOther)).Swap(*this);
    return *this;
  }
  /// Exchanges the texts of both.
  friend void swap(TTextBlocks& ALeft, TTextBlocks& ARight) noexcept { ALeft.Swap(ARight); }
  TTextBlocks(const TTextBlocks&) = delete;
  TTextBlocks& operator=(const TTextBlocks&) = delete;

  /// Keeps a copy of AText; the view of the copy is valid until Clear or the blocks' end.
  TView Keep(TView AText) {
    if (AText.empty()) return {};
    TChar* At = Room(AText.size());
    std::copy(AText.begin(), AText.end(), At);
    return TView(At, AText.size());
  }
  /// Keeps ALeft and ARight as one text.
  TView Keep(TView ALeft, TView ARight) {
    if (ALeft.empty() || ARight.empty()) return Keep(ALeft.empty() ? ARight : ALeft);
    TChar* At = Room(ALeft.size() + ARight.size());
    std::copy(ARight.begin(), ARight.end(), std::copy(ALeft.begin(), ALeft.end(), At));
    return TView(At, ALeft.size() + ARight.size());
  }
  /// Forgets every text; the first block's room is kept for the next.
  void Clear() {
    FLarge.clear();
    if (FBlocks.size() > 1) FBlocks.resize(1);
    FNext = FBlocks.empty() ? nullptr : FBlocks.front().get();
    FLeft = FBlocks.empty() ? 0 : BlockSize(0);
  }

 private:
  /// The first block's size in characters; each further block is twice the last, up to
  /// kLargestBlock, so that a few texts take little room and many take few blocks. A text of
  /// more than a quarter of the largest block gets a block of its own.
  static constexpr std::size_t kFirstBlock = std::size_t{1} << 12;
  static constexpr std::size_t kLargestBlock = std::size_t{1} << 21;

  // Room for ALength characters.
  TChar* Room(std::size_t ALength) {
    if (ALength > kLargestBlock / 4) {
      FLarge.push_back(std::make_unique_for_overwrite<TChar[]>(ALength));
      return FLarge.back().get();
    }
    if (ALength > FLeft) {
      const std::size_t Size = std::max(BlockSize(FBlocks.size()), ALength);
      FBlocks.push_back(std::make_unique_for_overwrite<TChar[]>(Size));
      FNext = FBlocks.back().get();
      FLeft = Size;
    }
    TChar* At = FNext;
    FNext += ALength;
    FLeft -= ALength;
    return At;
  }
  // The size of block AIndex.
  static std::size_t BlockSize(std::size_t AIndex) {
    return AIndex >= 9 ? kLargestBlock : kFirstBlock << AIndex;
  }
  void Swap(TTextBlocks& AOther) noexcept {
    std::swap(FBlocks, AOther.FBlocks);
    std::swap(FLarge, AOther.FLarge);
    std::swap(FNext, AOther.FNext);
    std::swap(FLeft, AOther.FLeft);
  }

  std::vector<std::unique_ptr<TChar[]>> FBlocks;  // the blocks by size, the last being filled
  std::vector<std::unique_ptr<TChar[]>> FLarge;   // the blocks of texts of their own
  TChar* FNext = nullptr;                         // where the next text goes in the last block
  std::size_t FLeft = 0;                          // the room left there
};
