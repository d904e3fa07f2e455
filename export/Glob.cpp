// Glob: parsing and matching of exclusion patterns.

#include "Glob.h"

namespace {

// The length of the character at the start of AText: 2 for a surrogate pair, else 1.
size_t CharLength(std::u16string_view AText) {
  // An unpaired surrogate counts as one character, so a name that is not valid UTF-16 is still
  // walked to its end.
  return AText.size() >= 2 && AText[0] >= 0xD800 && AText[0] <= 0xDBFF && AText[1] >= 0xDC00 &&
                 AText[1] <= 0xDFFF
             ? 2
             : 1;
}

// The character at the start of AText, a surrogate pair taken whole.
char32_t CharAt(std::u16string_view AText) {
  if (CharLength(AText) == 1) return AText[0];
  return 0x10000 + ((static_cast<char32_t>(AText[0]) - 0xD800) << 10) + (AText[1] - 0xDC00);
}

}  // namespace

bool TGlob::Parse(std::u16string_view APattern, char16_t ASeparator, std::string& AError) {
  const bool BackslashSeparates = ASeparator == u'\\';
  std::u16string Pattern;
  for (char16_t Ch : APattern)
    Pattern.push_back(BackslashSeparates && Ch == u'\\' ? u'/' : Ch);
  while (Pattern.size() > 1 && Pattern.back() == u'/') {
    Pattern.pop_back();
    FDirectoriesOnly = true;
  }
  if (Pattern.starts_with(u"./")) Pattern.erase(0, 2);
  if (Pattern.starts_with(u"/")) Pattern.erase(0, 1);
  if (Pattern.empty() || Pattern == u"/") {
    AError = "an empty pattern";
    return false;
  }
  FByName = Pattern.find(u'/') == std::u16string::npos;
  FNames.clear();
  FNames.emplace_back();
  for (size_t I = 0; I < Pattern.size(); ++I) {
    const char16_t Ch = Pattern[I];
    std::vector<TPiece>& Pieces = FNames.back().Pieces;
    if (Ch == u'/') {
      FNames.emplace_back();
    } else if (Ch == u'*') {
      if (Pieces.empty() || Pieces.back().Kind != TPiece::pkStar)
        Pieces.push_back({TPiece::pkStar, 0, false, {}});
    } else if (Ch == u'?') {
      Pieces.push_back({TPiece::pkAny, 0, false, {}});
    } else if (Ch == u'\\' && I + 1 < Pattern.size()) {
      Pieces.push_back({TPiece::pkChar, Pattern[++I], false, {}});
    } else if (Ch == u'[') {
      TPiece Set{TPiece::pkSet, 0, false, {}};
      size_t J = I + 1;
      if (J < Pattern.size() && (Pattern[J] == u'!' || Pattern[J] == u'^')) {
        Set.Negated = true;
        ++J;
      }
      const size_t First = J;
      const std::u16string_view Rest(Pattern);
      while (J < Pattern.size() && (Pattern[J] != u']' || J == First)) {
        if (Pattern[J] == u'/') break;
        // Each end of a range is a character, a pair of surrogates taken whole; a '-' right
        // before the ']' is a character of the set.
        const char32_t Low = CharAt(Rest.substr(J));
        char32_t High = Low;
        J += CharLength(Rest.substr(J));
        if (J + 1 < Pattern.size() && Pattern[J] == u'-' && Pattern[J + 1] != u']') {
          High = CharAt(Rest.substr(J + 1));
          J += 1 + CharLength(Rest.substr(J + 1));
        }
        Set.Ranges.push_back(Low);
        Set.Ranges.push_back(High);
      }
      if (J >= Pattern.size() || Pattern[J] != u']') {
        AError = "a '[' without its ']'";
        return false;
      }
      Pieces.push_back(std::move(Set));
      I = J;
    } else {
      Pieces.push_back({TPiece::pkChar, Ch, false, {}});
    }
  }
  // `**` as a whole name: its two stars were merged into one piece, so it is told from the text.
  size_t NameIndex = 0, Start = 0;
  for (size_t I = 0; I <= Pattern.size(); ++I) {
    if (I < Pattern.size() && Pattern[I] != u'/') continue;
    if (Pattern.compare(Start, I - Start, u"**") == 0) FNames[NameIndex].AnyNames = true;
    ++NameIndex;
    Start = I + 1;
  }
  return true;
}

bool TGlob::MatchName(const std::vector<TPiece>& APieces, std::u16string_view AName) {
  // The usual match with one star to come back to: a star takes as little as it can, and one
  // more character whenever what follows it fails.
  size_t P = 0, N = 0;
  size_t StarP = std::u16string_view::npos, StarN = 0;
  while (N < AName.size()) {
    if (P < APieces.size()) {
      const TPiece& Piece = APieces[P];
      // A set and `?` take a whole character; a character of the pattern is one unit.
      size_t Length = CharLength(AName.substr(N));
      bool Taken = false;
      switch (Piece.Kind) {
        case TPiece::pkStar:
          StarP = P++;
          StarN = N;
          continue;
        case TPiece::pkAny:
          Taken = true;
          break;
        case TPiece::pkChar:
          Taken = AName[N] == Piece.Ch;
          Length = 1;
          break;
        case TPiece::pkSet: {
          const char32_t Ch = CharAt(AName.substr(N));
          bool In = false;
          for (size_t R = 0; R + 1 < Piece.Ranges.size(); R += 2)
            In = In || (Ch >= Piece.Ranges[R] && Ch <= Piece.Ranges[R + 1]);
          Taken = In != Piece.Negated;
          break;
        }
      }
      if (Taken) {
        ++P;
        N += Length;
        continue;
      }
    }
    if (StarP == std::u16string_view::npos) return false;
    P = StarP + 1;
    StarN += CharLength(AName.substr(StarN));
    N = StarN;
  }
  while (P < APieces.size() && APieces[P].Kind == TPiece::pkStar)
    ++P;
  return P == APieces.size();
}

// Matches the pattern's names from AFrom on against the path's names from ANameFrom on, one of
// each per call; both must run out together, so `a/b` does not match `a/b/c`.
bool TGlob::MatchPath(size_t AFrom, const std::vector<std::u16string_view>& ANames,
                      size_t ANameFrom) const {
  if (AFrom == FNames.size()) return ANameFrom == ANames.size();
  if (FNames[AFrom].AnyNames) {
    for (size_t Skip = ANameFrom; Skip <= ANames.size(); ++Skip)
      if (MatchPath(AFrom + 1, ANames, Skip)) return true;
    return false;
  }
  return ANameFrom < ANames.size() && MatchName(FNames[AFrom].Pieces, ANames[ANameFrom]) &&
         MatchPath(AFrom + 1, ANames, ANameFrom + 1);
}

bool TGlob::Matches(std::u16string_view AName, std::u16string_view ARelative,
                    bool ADirectory) const {
  if (FDirectoriesOnly && !ADirectory) return false;
  // A lone `**` comes here too: its one merged star matches any name, and AnyNames is not
  // consulted.
  if (FByName) return MatchName(FNames[0].Pieces, AName);
  std::vector<std::u16string_view> Names;
  size_t Start = 0;
  for (size_t I = 0; I <= ARelative.size(); ++I)
    if (I == ARelative.size() || ARelative[I] == u'/') {
      Names.push_back(ARelative.substr(Start, I - Start));
      Start = I + 1;
    }
  return MatchPath(0, Names, 0);
}
