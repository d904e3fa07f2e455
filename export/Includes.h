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
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

/// What a text says of the files it includes.
struct TIncludes {
  /// The name of its unit, program or library heading, in lower case, dotted parts joined by
  /// dots; empty for a text without one (an include file, say).
  std::u16string Unit;
  /// The file names its include directives give, in order, as written (quotes taken off).
  std::vector<std::u16string> Names;
};

/// True when AText may hold an include directive: a cheap test before ReadIncludes.
bool MayInclude(std::u16string_view AText);

/// The heading's name and the include directives of the Pascal text AText; with AUnitsOnly, a
/// text without a heading is read no further, and gives no names.
TIncludes ReadIncludes(std::u16string_view AText, bool AUnitsOnly = false);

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

/// The include files that readers have read and found without resourcestrings, by their normal
/// paths, with the files each includes: such a file gives nothing to any unit that includes
/// it, so no reader of the run reads it again, and only the files it includes are followed;
/// and where each directive's name led from each directory, so that no reader looks again.
/// What it holds is the same whoever added it, so sharing it among threads changes no output.
class TIncludeFiles {
 public:
  /// True when APath is known to hold no resourcestrings; then AIncludes gets what it includes.
  bool Known(const std::u16string& APath, TIncludes& AIncludes) const {
    const std::lock_guard<std::mutex> Lock(FLock);
    const auto Found = FFiles.find(APath);
    if (Found == FFiles.end()) return false;
    AIncludes = Found->second;
    return true;
  }
  /// Notes that APath holds no resourcestrings and includes AIncludes.
  void Add(const std::u16string& APath, TIncludes AIncludes) {
    const std::lock_guard<std::mutex> Lock(FLock);
    FFiles.try_emplace(APath, std::move(AIncludes));
  }
  /// True when the path that an include directive's name leads to from a directory (both in
  /// AKey) is known; then APath gets it, empty for none.
  bool KnownPath(const std::u16string& AKey, std::u16string& APath) const {
    const std::lock_guard<std::mutex> Lock(FLock);
    const auto Found = FPaths.find(AKey);
    if (Found == FPaths.end()) return false;
    APath = Found->second;
    return true;
  }
  /// Notes that the directive's name and directory in AKey lead to APath.
  void AddPath(std::u16string AKey, std::u16string APath) {
    const std::lock_guard<std::mutex> Lock(FLock);
    FPaths.try_emplace(std::move(AKey), std::move(APath));
  }

 private:
  mutable std::mutex FLock;
  std::unordered_map<std::u16string, TIncludes> FFiles;
  std::unordered_map<std::u16string, std::u16string> FPaths;
};
