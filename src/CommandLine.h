// CommandLine: a raw command line split into its items, by the rules the program follows where
// the system hands it the command line as one text (Windows).

#pragma once

#include <string>
#include <string_view>
#include <vector>

/// Splits a raw command-line text into its items, the program's name first: characters
/// 1..32 separate, double quotes group and are dropped, there is no escape character,
/// and a pair of quotes at the start of an item is skipped.
std::vector<std::u16string> SplitCommandLine(std::u16string_view ACommandLine);
