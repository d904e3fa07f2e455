// Directive: the two compiler directives that say whether comments nest.
//
// A comment whose text begins with a dollar sign is a directive to the compiler: its name
// follows at once, then blanks and its argument, in any letter case. Two of them say whether
// comments of the same kind nest: {$mode NAME} (the compiler's own modes fpc and objfpc nest,
// every other mode does not) and {$modeswitch nestedcomments} with an optional + or -, blanks
// before it or not.
// Whatever follows the argument is ignored, as the compiler ignores it. The scanner reads
// decoded text and the search for a declared code page reads a file's first bytes; both
// follow the directives through this one definition.

#pragma once

#include <cstddef>
#include <string_view>

namespace directive_detail {

template <class TChar>
constexpr bool IsBlank(TChar ACh) {
  return ACh == ' ' || (ACh >= '\t' && ACh <= '\r');  // tab, line ends, vertical tab, form feed
}

template <class TChar>
constexpr bool IsWordChar(TChar ACh) {
  return (ACh >= 'a' && ACh <= 'z') || (ACh >= 'A' && ACh <= 'Z') || (ACh >= '0' && ACh <= '9') ||
         ACh == '_';
}

// The word (letters, digits and underscores) at AAt in AText, which AAt is moved past.
template <class TChar>
constexpr std::basic_string_view<TChar> TakeWord(std::basic_string_view<TChar> AText,
                                                 std::size_t& AAt) {
  const std::size_t Start = AAt;
  while (AAt < AText.size() && IsWordChar(AText[AAt]))
    ++AAt;
  return AText.substr(Start, AAt - Start);
}

template <class TChar>
constexpr void SkipBlanks(std::basic_string_view<TChar> AText, std::size_t& AAt) {
  while (AAt < AText.size() && IsBlank(AText[AAt]))
    ++AAt;
}

// True when AWord is ALower, a lower-case ASCII word, in any letter case.
template <class TChar>
constexpr bool IsWord(std::basic_string_view<TChar> AWord, std::string_view ALower) {
  if (AWord.size() != ALower.size()) return false;
  for (std::size_t I = 0; I < AWord.size(); ++I) {
    const TChar Ch = AWord[I] >= 'A' && AWord[I] <= 'Z' ? AWord[I] + ('a' - 'A') : AWord[I];
    if (Ch != static_cast<TChar>(ALower[I])) return false;
  }
  return true;
}

}  // namespace directive_detail

/// Whether comments nest after the comment whose text (between its opener and its closer)
/// is ABody, when ANesting said so before it: ANesting unless ABody is one of the two
/// directives.
template <class TChar>
constexpr bool NestingAfterComment(std::basic_string_view<TChar> ABody, bool ANesting) {
  using namespace directive_detail;
  if (ABody.empty() || ABody[0] != '$') return ANesting;
  // Most directives are others ({$ifdef}, {$i}, {$h+}): a name that does not begin with an m
  // is passed over at once.
  if (ABody.size() < 2 || (ABody[1] | 0x20) != 'm') return ANesting;
  std::size_t At = 1;
  const std::basic_string_view<TChar> Name = TakeWord(ABody, At);
  SkipBlanks(ABody, At);
  const std::basic_string_view<TChar> Argument = TakeWord(ABody, At);
  if (IsWord(Name, "mode")) {
    if (Argument.empty()) return ANesting;
    return IsWord(Argument, "fpc") || IsWord(Argument, "objfpc");
  }
  if (!IsWord(Name, "modeswitch") || !IsWord(Argument, "nestedcomments")) return ANesting;
  SkipBlanks(ABody, At);
  if (At < ABody.size() && (ABody[At] == '+' || ABody[At] == '-')) return ABody[At] == '+';
  return At == ABody.size() ? true : ANesting;  // without a sign the switch is on
}
