// Includes: the files a Pascal text includes ({$I name}, {$INCLUDE name}), and the name its
// unit, program or library heading gives, so that the resourcestrings of an include file are
// keyed by the unit that includes it, as the compiler keys them.
//
// The text is read as the scanner reads it: literals and comments are passed over, comments in
// braces and between a parenthesis-asterisk pair nest after the mode directives that say so,
// and only a comment that stands between tokens can be a directive. {$I+} and {$I-} switch the
// checking of input and output and include nothing; {$I %NAME%} inserts a text of the
// compiler's and includes nothing either.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// What a text says of the files it includes.
struct TIncludes {
  /// The name of its unit, program or library heading, in lower case, dotted parts joined by
  /// dots; empty for a text without one (an include file, say).
  std::u16string Unit;
  /// The file names its include directives give, in order, as written (quotes taken off).
  std::vector<std::u16string> Names;
};

/// Where the last include directive of AText may begin (its opening brace or parenthesis);
/// AText's size when it can hold none. A cheap test before ReadIncludes.
std::size_t LastIncludeCandidate(std::u16string_view AText);

/// True when AText may hold an include directive.
inline bool MayInclude(std::u16string_view AText) {
  return LastIncludeCandidate(AText) < AText.size();
}

/// The heading's name and the include directives of the Pascal text AText; with AUnitsOnly, a
/// text without a heading is read no further, and gives no names. The text is read up to
/// ALast, the place LastIncludeCandidate gave, and no further.
TIncludes ReadIncludes(std::u16string_view AText, bool AUnitsOnly = false,
                       std::size_t ALast = SIZE_MAX);

/// The candidates, in the order the compiler tries them, for the include file AName of the
/// file at AIncluder (a path, as shown): in the includer's directory, then in each of ADirs; a
/// name without an extension is also tried with .inc, .pp and .pas after it, and each is tried
/// in lower case too. An absolute AName is tried as it stands.
std::vector<std::u16string> IncludeCandidates(std::u16string_view AName,
                                              std::u16string_view AIncluder,
                                              const std::vector<std::u16string>& ADirs,
                                              char16_t ASeparator);

/// APath without "." parts and doubled separators, so that two spellings of one path compare
/// equal.
std::u16string NormalPath(std::u16string_view APath, char16_t ASeparator);
