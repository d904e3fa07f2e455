// Strg: string helpers shared by the whole program.
//
// All text is UTF-16 (std::u16string). Letter case is folded with ASCII rules
// only, so lengths and positions never change when a string is lowered. The
// decoders write a text's units straight into its new room (AppendWritten).

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// Which characters end a directory part of a path: the separator and, where the
/// platform has drives, the drive separator (0 when there is none).
struct TPathRules {
  char16_t Separator;
  char16_t DriveSeparator;
  /// True when ACh ends a directory part under these rules.
  bool IsDelimiter(char16_t ACh) const {
    return ACh == Separator || (DriveSeparator != 0 && ACh == DriveSeparator);
  }
};

/// Windows paths: `\` separates directories and `:` ends a drive.
inline constexpr TPathRules kWindowsPathRules{u'\\', u':'};
/// POSIX paths: `/` separates directories; there are no drives.
inline constexpr TPathRules kPosixPathRules{u'/', 0};

/// Returns AText with A..Z lowered to a..z and every other character unchanged: Lowered of
/// PascalChars.h, under the name the rest of the program knows.
std::u16string AsciiLowerCase(std::u16string_view AText);

/// Returns AText without whatever precedes the first occurrence of ASub (unchanged when
/// ASub does not occur); with AIgnoreCase the search folds ASCII letter case.
std::u16string TrimBefore(std::u16string_view AText, std::u16string_view ASub, bool AIgnoreCase);

/// Appends ACh to AS unless AS already ends with it.
void IncludeTrailingChar(std::u16string& AS, char16_t ACh);

/// The directory part of APath: everything up to and including its last delimiter,
/// or the empty string when it has none.
std::u16string ExtractFilePath(std::u16string_view APath, const TPathRules& ARules);

/// The extension of AName: from its last `.` to the end, where the search for the dot
/// stops at a delimiter; empty when there is no such dot.
std::u16string ExtractFileExt(std::u16string_view AName, const TPathRules& ARules);

/// AText without trailing blanks, control characters and full stops, as system messages
/// are shown inside our own sentences.
std::u16string TrimSystemMessage(std::u16string_view AText);

/// The decimal digits of AValue, with a leading minus when it is negative.
std::u16string IntToStr(long long AValue);

/// ASCII text widened to UTF-16 character by character.
std::u16string AsciiToU16(std::string_view AText);

// Where the library has no resize_and_overwrite, libstdc++'s string of the C++11 ABI still has
// the step of its own that sets a length and ends the text there, which SetWrittenLength takes.
#if !defined(__cpp_lib_string_resize_and_overwrite) && defined(__GLIBCXX__) && \
    _GLIBCXX_USE_CXX11_ABI
#define QUARRIN_SET_WRITTEN_LENGTH 1
#endif

namespace strg_detail {

#ifdef QUARRIN_SET_WRITTEN_LENGTH
/// Makes ALength, which AText's capacity holds, the length of AText, keeping the units written
/// through data() up to it (libstdc++ keeps the room beyond the length in the string's storage).
void SetWrittenLength(std::u16string& AText, size_t ALength);
#endif

/// Resizes AText to ASize units and lets AWrite(data, ASize) write them and return the length
/// that AText keeps. The room is left uncleared by the standard resize_and_overwrite (C++23), by
/// libstdc++'s own name for it in C++20 (__resize_and_overwrite, from GCC 14), or by reserving
/// it and setting the length through libstdc++'s own step (GCC 12 and 13); any other library
/// clears it with a resize first.
template <class TString, class TWrite>
void ResizeAndOverwrite(TString& AText, size_t ASize, TWrite AWrite) {
#if defined(__cpp_lib_string_resize_and_overwrite)
  AText.resize_and_overwrite(ASize, AWrite);
#else
  if constexpr (requires { AText.__resize_and_overwrite(ASize, AWrite); }) {
    AText.__resize_and_overwrite(ASize, AWrite);
  } else {
#ifdef QUARRIN_SET_WRITTEN_LENGTH
    AText.reserve(ASize);
    SetWrittenLength(AText, AWrite(AText.data(), ASize));
#else
    AText.resize(ASize);
    AText.resize(AWrite(AText.data(), ASize));
#endif
  }
#endif
}

}  // namespace strg_detail

/// Appends to AText what AWrite writes in place: AWrite(AOut) is given room for AMost units at
/// AOut, where AText ends, and returns how many it wrote there, which AText then keeps. Where
/// the library allows it the room is not cleared before AWrite fills it, as a resize would clear
/// it (see strg_detail::ResizeAndOverwrite). AWrite must not throw.
template <class TWrite>
void AppendWritten(std::u16string& AText, size_t AMost, TWrite AWrite) {
  const size_t Old = AText.size();
  strg_detail::ResizeAndOverwrite(AText, Old + AMost, [&](char16_t* AData, size_t) -> size_t {
    return Old + AWrite(AData + Old);
  });
}
