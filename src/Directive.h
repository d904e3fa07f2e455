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

#include "PascalChars.h"

namespace directive_detail {

template <class TChar>
constexpr bool IsBlank(TChar ACh) {
  return ACh == ' ' || (ACh >= '\t' && ACh <= '\r');  // tab, line ends, vertical tab, form feed
}

// The word (letters, digits and underscores) at AAt in AText, which AAt is moved past.
template <class TChar>
constexpr std::basic_string_view<TChar> TakeWord(std::basic_string_view<TChar> AText,
                                                 std::size_t& AAt) {
  const std::size_t Start = AAt;
  while (AAt < AText.size() && IsIdentifierChar(AText[AAt]))
    ++AAt;
  return AText.substr(Start, AAt - Start);
}

template <class TChar>
constexpr void SkipBlanks(std::basic_string_view<TChar> AText, std::size_t& AAt) {
  while (AAt < AText.size() && IsBlank(AText[AAt]))
    ++AAt;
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
  if (ABody.size() < 2 || LowerAscii(ABody[1]) != 'm') return ANesting;
  std::size_t At = 1;
  const std::basic_string_view<TChar> Name = TakeWord(ABody, At);
  SkipBlanks(ABody, At);
  const std::basic_string_view<TChar> Argument = TakeWord(ABody, At);
  if (EqualsInAnyCase(Name, "mode")) {
    if (Argument.empty()) return ANesting;
    return EqualsInAnyCase(Argument, "fpc") || EqualsInAnyCase(Argument, "objfpc");
  }
  if (!EqualsInAnyCase(Name, "modeswitch") || !EqualsInAnyCase(Argument, "nestedcomments"))
    return ANesting;
  SkipBlanks(ABody, At);
  if (At < ABody.size() && (ABody[At] == '+' || ABody[At] == '-')) return ABody[At] == '+';
  return At == ABody.size() ? true : ANesting;  // without a sign the switch is on
}
