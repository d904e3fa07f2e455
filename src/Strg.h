// Strg: string helpers shared by the whole program.
//
// All text is UTF-16 (std::u16string). Letter case is folded with ASCII rules
// only, so lengths and positions never change when a string is lowered.

#pragma once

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

/// Returns AText with A..Z lowered to a..z and every other character unchanged.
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
