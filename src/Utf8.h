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

/// The character that stands for what cannot be decoded or encoded.
inline constexpr char16_t kReplacementCharacter = 0xFFFD;

/// True for a continuation byte, one that can only follow the first byte of a character.
constexpr bool IsUtf8Continuation(unsigned char AByte) {
  return (AByte & 0xC0) == 0x80;
}

/// The length of the character that AByte begins, told from the byte's form alone: 1 for
/// ASCII, 0 for a continuation byte, otherwise 2 to 4, also for the bytes that begin no
/// well-formed character (C0, C1, F5 up), since a decoder may read them as beginning one.
constexpr size_t Utf8SequenceLength(unsigned char AByte) {
  return AByte < 0x80 ? 1 : AByte < 0xC0 ? 0 : AByte < 0xE0 ? 2 : AByte < 0xF0 ? 3 : 4;
}

/// True for the first half of a surrogate pair.
constexpr bool IsHighSurrogate(char16_t ACh) {
  return ACh >= 0xD800 && ACh <= 0xDBFF;
}

/// True for the second half of a surrogate pair.
constexpr bool IsLowSurrogate(char16_t ACh) {
  return ACh >= 0xDC00 && ACh <= 0xDFFF;
}

/// True for either half of a surrogate pair.
constexpr bool IsSurrogate(char16_t ACh) {
  return ACh >= 0xD800 && ACh <= 0xDFFF;
}

/// The lone surrogate that the undecodable byte AByte of a name becomes.
constexpr char16_t EscapedByte(unsigned char AByte) {
  return static_cast<char16_t>(0xDC00 + AByte);
}

/// True when ACh, a lone surrogate, is an escaped byte that encodes back to the byte it
/// stands for: U+DC80..U+DCFF, the escapes of the bytes from 0x80 up.
constexpr bool IsEscapedByte(char16_t ACh) {
  return ACh >= 0xDC80 && ACh <= 0xDCFF;
}

/// The byte that the escaped byte ACh stands for.
constexpr char UnescapedByte(char16_t ACh) {
  return static_cast<char>(ACh - 0xDC00);
}

/// Decodes ABytes; nothing in the decoding can fail.
std::u16string DecodeUtf8(std::string_view ABytes, TInvalidBytes AMode);

/// Appends the decoding of ABytes to AText.
void AppendDecodedUtf8(std::string_view ABytes, TInvalidBytes AMode, std::u16string& AText);

/// How many bytes at the end of ABytes may be the start of a character that the bytes after
/// them complete (0 to 3): a text decoded piece by piece keeps them for the next piece, and
/// decodes the same as in one go, since they begin at a character boundary.
size_t Utf8CarryLength(std::string_view ABytes);

/// True when one of the last three bytes of ABytes begins a character longer, by the byte's
/// form (see Utf8SequenceLength), than the bytes from it to the end: a character is still open
/// there.
bool Utf8EndsInOpenCharacter(std::string_view ABytes);

/// Where to end a piece of UTF-8 that is not the end of the text, for a converter that may read
/// a character its input cuts short as taking every byte up to the end, valid ones too (Wine's
/// does): at least three bytes before the end, so that the text's last piece keeps all the
/// bytes that may decode as one there, and at most six. The cut comes before a byte that begins
/// a character, or after bytes that no character is open across (see Utf8EndsInOpenCharacter);
/// 0 when ABytes is too short for one.
size_t Utf8Cut(std::string_view ABytes);

/// The length of the first piece of AText that is at most AMax units long (AMax at least 2)
/// and does not end between the two halves of a surrogate pair: text converted piece by piece
/// then converts as it does whole.
constexpr size_t PieceLength(std::u16string_view AText, size_t AMax) {
  if (AText.size() <= AMax) return AText.size();
  return IsHighSurrogate(AText[AMax - 1]) ? AMax - 1 : AMax;
}

/// Tells whether bytes given a piece at a time are well-formed UTF-8 as a whole, wherever the
/// pieces are cut.
class TUtf8Check {
 public:
  /// Checks the next piece ABytes.
  void Feed(std::string_view ABytes);
  /// True when everything fed so far is well-formed and ends at the end of a character.
  bool Valid() const { return !FBad && FNeeded == 0; }
  /// True once the bytes fed so far cannot be the start of well-formed UTF-8.
  bool Failed() const { return FBad; }

 private:
  bool FBad = false;
  unsigned FNeeded = 0;                     // continuation bytes the open character still needs
  unsigned char FLow = 0x80, FHigh = 0xBF;  // the range of the next continuation byte
};

/// Encodes AText. Lone surrogates become U+FFFD, or with AUnescape those in
/// U+DC80..U+DCFF become the byte they stand for.
std::string EncodeUtf8(std::u16string_view AText, bool AUnescape);

/// Appends the encoding of AText to ABytes (see EncodeUtf8).
void AppendEncodedUtf8(std::u16string_view AText, bool AUnescape, std::string& ABytes);
