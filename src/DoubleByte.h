// DoubleByte: where a piece of text in a double-byte code page may end.
//
// In such a code page a lead byte and the byte after it, whatever that is, make one
// character; every other byte is one on its own. A converter that takes each piece of a text
// on its own must not be given a piece that ends between the two bytes of a character.

#pragma once

#include <array>
#include <cstddef>
#include <string_view>

/// Which byte values lead a two-byte character; none do in a single-byte code page.
using TLeadBytes = std::array<bool, 256>;

/// How many bytes at the end of ABytes, which begins at a character boundary, wait for the
/// next piece: 1 when the last byte is a lead byte that its second byte does not follow yet,
/// otherwise 0.
size_t DoubleByteCarryLength(std::string_view ABytes, const TLeadBytes& ALead);
