// ConstantsByTokens: the definition of a text's string constants, for the checks that hold the
// finder to it (the unit tests and the fuzz target). One pass reads every token of the text;
// the finder's faster reading (FindConstantsIn) must give exactly its constants. No program
// calls it.

#pragma once

#include <string>
#include <string_view>

#include "Constants.h"

/// The constants of AText from one pass over all its tokens: the definition that the finder's
/// faster reading is held to.
TConstants FindConstantsByTokens(const std::u16string& AText,
                                 std::u16string_view ADefaultUnit = {});
