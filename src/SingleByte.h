// SingleByte: the code pages of one byte to a character, each decoded by a table of its own
// that every system shares, so that a file reads the same wherever it is read.
//
// Each byte stands for one character, whatever comes before or after it: a letter and the
// combining mark after it (in code pages 1255 and 1258) stay two characters, as their bytes
// are. The tables follow each code page's published mapping, with two rules for the bytes it
// leaves unassigned: one from 0x80 to 0x9F is the C1 control of the same value, as Windows
// decodes it, and any other is U+FFFD. Bytes below 0x80 are ASCII in every one of them, as a
// Pascal source's tokens need, even where a vendor's mapping gives one another character (0x25
// of code page 864 the Arabic percent sign).

#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

/// The character of each byte of a single-byte code page.
using TByteUnits = std::array<char16_t, 256>;

/// A code page of one byte to a character.
struct TSingleBytePage {
  std::uint32_t Number = 0;  ///< its Windows code page number
  std::string_view Name;     ///< the codeset name of iconv
  TByteUnits Units{};        ///< the character of each byte
};

/// The page of the Windows code page number ANumber; nullptr for a code page of another kind
/// or one without a table here.
const TSingleBytePage* FindSingleBytePage(std::uint32_t ANumber);

/// The page that AName names in any letter case: a name a {$codepage} directive takes
/// ("cp1252", "8859-1", "iso-8859-1"), iconv's ("CP1252", "ISO-8859-1", "KOI8-R"), a Windows
/// number with or without "windows-", "cp" or "ibm" before it ("windows-1252", "1252"), an ISO
/// 8859 part's ("iso_8859-2"), "latin1", "koi8r" or "koi8u"; nullptr for any other.
const TSingleBytePage* FindSingleBytePage(std::string_view AName);

/// Appends the characters of ABytes to AText, one for each byte, as AUnits gives them.
void AppendSingleByteDecoded(const TByteUnits& AUnits, std::string_view ABytes,
                             std::u16string& AText);
