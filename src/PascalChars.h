// PascalChars: the characters of Pascal source as every reader of it tells them apart, the
// scanner's tokens, the directives in comments, the search for a declared code page and the
// constants' finder alike: which characters may stand in an identifier, which are decimal
// digits, and ASCII letter case, which Pascal ignores in its words and names.
//
// Only A..Z and a..z have a case here, so lowering a text never changes its length or any
// other character of it. Every test works on UTF-16 units and on bytes read as ASCII, and is
// constexpr, so that a table built from it, or a loop that calls it, costs what a test written
// in place would.

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// True for a decimal digit, 0..9.
template <class TChar>
constexpr bool IsDecimalDigit(TChar ACh) {
  return ACh >= '0' && ACh <= '9';
}

/// True for an ASCII letter, A..Z or a..z.
template <class TChar>
constexpr bool IsAsciiLetter(TChar ACh) {
  return (ACh >= 'a' && ACh <= 'z') || (ACh >= 'A' && ACh <= 'Z');
}

/// True for a character that may begin an identifier: a letter or an underscore.
template <class TChar>
constexpr bool IsIdentifierStart(TChar ACh) {
  return IsAsciiLetter(ACh) || ACh == '_';
}

/// True for a character that may stand in an identifier after its first: a letter, a digit or
/// an underscore.
template <class TChar>
constexpr bool IsIdentifierChar(TChar ACh) {
  return IsIdentifierStart(ACh) || IsDecimalDigit(ACh);
}

/// ACh with A..Z lowered to a..z; every other character as it is.
template <class TChar>
constexpr TChar LowerAscii(TChar ACh) {
  return ACh >= 'A' && ACh <= 'Z' ? static_cast<TChar>(ACh + ('a' - 'A')) : ACh;
}

/// ACh with a..z raised to A..Z; every other character as it is.
template <class TChar>
constexpr TChar UpperAscii(TChar ACh) {
  return ACh >= 'a' && ACh <= 'z' ? static_cast<TChar>(ACh - ('a' - 'A')) : ACh;
}

namespace pascal_chars_detail {

template <class TChar, class TLowerChar>
constexpr bool EqualsInAnyCase(std::basic_string_view<TChar> AText,
                               std::basic_string_view<TLowerChar> ALower) {
  if (AText.size() != ALower.size()) return false;
  for (std::size_t I = 0; I < AText.size(); ++I)
    if (LowerAscii(AText[I]) != static_cast<TChar>(ALower[I])) return false;
  return true;
}

}  // namespace pascal_chars_detail

/// True when AText is ALower, a word written in lower case, in any letter case: of the same
/// length, and equal to it once its A..Z are lowered.
constexpr bool EqualsInAnyCase(std::u16string_view AText, std::u16string_view ALower) {
  return pascal_chars_detail::EqualsInAnyCase(AText, ALower);
}
/// EqualsInAnyCase for a text of UTF-16 units and a word of ASCII bytes.
constexpr bool EqualsInAnyCase(std::u16string_view AText, std::string_view ALower) {
  return pascal_chars_detail::EqualsInAnyCase(AText, ALower);
}
/// EqualsInAnyCase for a text of bytes read as ASCII.
constexpr bool EqualsInAnyCase(std::string_view AText, std::string_view ALower) {
  return pascal_chars_detail::EqualsInAnyCase(AText, ALower);
}

/// Lowers the A..Z of AText where they stand.
inline void LowerInPlace(std::u16string& AText) {
  for (char16_t& Ch : AText)
    Ch = LowerAscii(Ch);
}

/// Sets ALower to AText with A..Z lowered, reusing its room.
inline void LowerInto(std::u16string_view AText, std::u16string& ALower) {
  ALower.assign(AText.data(), AText.size());
  LowerInPlace(ALower);
}

/// AText with A..Z lowered.
inline std::u16string Lowered(std::u16string_view AText) {
  std::u16string Result(AText);
  LowerInPlace(Result);
  return Result;
}
