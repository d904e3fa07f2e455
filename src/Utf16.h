// Utf16: file contents in UTF-16, in either byte order, to text, a piece at a time.
//
// The text is UTF-16 already, so decoding only puts each unit's two bytes in order. A
// surrogate without its other half is ill-formed and becomes U+FFFD, as does a last byte
// that no second byte follows; a piece that ends inside a unit or after the first half of a
// pair leaves those bytes to the next, so that a text decodes the same wherever it is cut.

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// The most bytes that AppendDecodedUtf16 leaves for the next piece: an odd byte after the
/// first half of a pair.
inline constexpr size_t kMaxUtf16CarryBytes = 3;

/// Appends the decoding of ABytes, UTF-16 big-endian when ABigEndian and little-endian
/// otherwise, to AText, and returns how many of its bytes it took: all of them when ALast,
/// otherwise all but a unit cut short and a first half of a pair at the end.
size_t AppendDecodedUtf16(std::string_view ABytes, bool ABigEndian, bool ALast,
                          std::u16string& AText);
