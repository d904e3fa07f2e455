// Strg: string helpers (ASCII case folding, trimming, paths and numbers).

#include "Strg.h"

#include "PascalChars.h"

// Text helpers that mostly build a new string from a view and leave their input alone.
// IncludeTrailingChar and SetWrittenLength instead change the string they are given. The path
// functions take their delimiters from the rules passed in, so one build can handle both path
// styles.
std::u16string AsciiLowerCase(std::u16string_view AText) {
  return Lowered(AText);
}

std::u16string TrimBefore(std::u16string_view AText, std::u16string_view ASub, bool AIgnoreCase) {
  // Lowering keeps positions, so one found in the lowered copies also holds in AText.
  size_t Pos = AIgnoreCase ? AsciiLowerCase(AText).find(AsciiLowerCase(ASub)) : AText.find(ASub);
  if (Pos == std::u16string_view::npos) return std::u16string(AText);
  return std::u16string(AText.substr(Pos));
}

void IncludeTrailingChar(std::u16string& AS, char16_t ACh) {
  if (AS.empty() || AS.back() != ACh) AS.push_back(ACh);
}

std::u16string ExtractFilePath(std::u16string_view APath, const TPathRules& ARules) {
  for (size_t I = APath.size(); I > 0; --I)
    if (ARules.IsDelimiter(APath[I - 1])) return std::u16string(APath.substr(0, I));
  return {};
}

std::u16string ExtractFileExt(std::u16string_view AName, const TPathRules& ARules) {
  for (size_t I = AName.size(); I > 0; --I) {
    char16_t Ch = AName[I - 1];
    // The last dot wins: `a.tar.gz` gives `.gz`, and `.profile` gives itself.
    if (Ch == u'.') return std::u16string(AName.substr(I - 1));
    if (ARules.IsDelimiter(Ch)) break;
  }
  return {};
}

std::u16string TrimSystemMessage(std::u16string_view AText) {
  size_t End = AText.size();
  while (End > 0 && (AText[End - 1] <= u' ' || AText[End - 1] == u'.'))
    --End;
  return std::u16string(AText.substr(0, End));
}

std::u16string IntToStr(long long AValue) {
  // Negated as unsigned, because the magnitude of the smallest long long does not fit its own
  // type.
  unsigned long long Magnitude = AValue < 0 ? 0ull - static_cast<unsigned long long>(AValue)
                                            : static_cast<unsigned long long>(AValue);
  std::u16string Digits;
  // Runs at least once, so that zero yields `0` rather than an empty string.
  do {
    Digits.insert(Digits.begin(), static_cast<char16_t>(u'0' + Magnitude % 10));
    Magnitude /= 10;
  } while (Magnitude != 0);
  if (AValue < 0) Digits.insert(Digits.begin(), u'-');
  return Digits;
}

std::u16string AsciiToU16(std::string_view AText) {
  return std::u16string(AText.begin(), AText.end());
}

#ifdef QUARRIN_SET_WRITTEN_LENGTH

namespace strg_detail {

namespace {

// The private member of libstdc++'s string that sets its length and puts the terminator after
// it. An explicit instantiation may name a private member, so the one below hands it to
// WrittenLengthSetter.
using TLengthSetter = void (std::u16string::*)(std::u16string::size_type);

template <TLengthSetter ASetter>
struct TLengthSetterAccess {
  // Defined in the class, this friend comes into being when the template is instantiated for the
  // member.
  friend TLengthSetter WrittenLengthSetter() { return ASetter; }
};

// Declared at namespace scope so that SetWrittenLength can find the friend by name.
TLengthSetter WrittenLengthSetter();

template struct TLengthSetterAccess<&std::u16string::_M_set_length>;

}  // namespace

void SetWrittenLength(std::u16string& AText, size_t ALength) {
  (AText.*WrittenLengthSetter())(ALength);
}

}  // namespace strg_detail

#endif
