// Glob: the patterns of what a walk leaves out.
//
// A pattern without a slash matches any one name in the tree, a file's or a directory's; one
// with a slash matches the path below the PATH the walk began at, from its first name on. `*`
// matches any run of characters within a name, `?` one character, `[...]` one character of a
// set (ranges `a-z`, a `-` first or last for itself, `!` or `^` first for the characters not in
// it), and a whole name `**` any number of names, none included. A character beyond the BMP is
// one character everywhere. A pattern that ends in a slash matches directories only.
// Where backslash is the path separator, it is one in patterns too; elsewhere it takes the
// next character as it is.

#pragma once

#include <string>
#include <string_view>
#include <vector>

/// One exclusion pattern, parsed.
class TGlob {
 public:
  /// Parses APattern, with ASeparator the system's path separator; false, with what is wrong
  /// in AError, when it is malformed.
  bool Parse(std::u16string_view APattern, char16_t ASeparator, std::string& AError);
  /// True when the entry named AName matches: ARelative is its path below the walk's PATH,
  /// names separated by '/', and ADirectory tells whether it is a directory.
  bool Matches(std::u16string_view AName, std::u16string_view ARelative, bool ADirectory) const;

 private:
  /// One piece of a name's pattern.
  struct TPiece {
    enum TKind { pkChar, pkAny, pkStar, pkSet } Kind = pkChar;
    char16_t Ch = 0;
    bool Negated = false;
    std::u32string Ranges;  // pairs of first and last character
  };
  /// The pattern of one name; empty for `**`.
  struct TName {
    bool AnyNames = false;  // `**`
    std::vector<TPiece> Pieces;
  };
  static bool MatchName(const std::vector<TPiece>& APieces, std::u16string_view AName);
  bool MatchPath(size_t AFrom, const std::vector<std::u16string_view>& ANames,
                 size_t ANameFrom) const;

  std::vector<TName> FNames;
  bool FByName = true;  // no slash: matched against the entry's name alone
  bool FDirectoriesOnly = false;
};
