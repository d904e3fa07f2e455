// Utf8: conversion between UTF-8 bytes and UTF-16 text.
//
// File contents are decoded the way the Unicode Standard recommends: every
// maximal ill-formed subsequence becomes one U+FFFD. File names must survive a
// round trip instead, so they are decoded with each undecodable byte mapped to
// a lone surrogate U+DC80..U+DCFF and encoded back to that byte.

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// How bytes that are not well-formed UTF-8 are decoded.
enum class TInvalidBytes {
  Replace,  ///< each maximal ill-formed subsequence becomes U+FFFD
  Escape,   ///< each undecodable byte B becomes the lone surrogate U+DC00 + B
};

/// Decodes ABytes; nothing in the decoding can fail.
std::u16string DecodeUtf8(std::string_view ABytes, TInvalidBytes AMode);

/// Appends the decoding of ABytes to AText.
void AppendDecodedUtf8(std::string_view ABytes, TInvalidBytes AMode, std::u16string& AText);

/// How many bytes at the end of ABytes may be the start of a character that the bytes after
/// them complete (0 to 3): a text decoded piece by piece keeps them for the next piece, and
/// decodes the same as in one go, since they begin at a character boundary.
size_t Utf8CarryLength(std::string_view ABytes);

/// True for the first half of a surrogate pair.
constexpr bool IsHighSurrogate(char16_t ACh) {
  return ACh >= 0xD800 && ACh <= 0xDBFF;
}

/// True for the second half of a surrogate pair.
constexpr bool IsLowSurrogate(char16_t ACh) {
  return ACh >= 0xDC00 && ACh <= 0xDFFF;
}

/// The length of the first piece of AText that is at most AMax units long (AMax at least 2)
/// and does not end between the two halves of a surrogate pair: text converted piece by piece
/// then converts as it does whole.
constexpr size_t PieceLength(std::u16string_view AText, size_t AMax) {
  if (AText.size() <= AMax) return AText.size();
  return IsHighSurrogate(AText[AMax - 1]) ? AMax - 1 : AMax;
}

/// Encodes AText. Lone surrogates become U+FFFD, or with AUnescape those in
/// U+DC80..U+DCFF become the byte they stand for.
std::string EncodeUtf8(std::u16string_view AText, bool AUnescape);

/// Appends the encoding of AText to ABytes (see EncodeUtf8).
void AppendEncodedUtf8(std::u16string_view AText, bool AUnescape, std::string& ABytes);
