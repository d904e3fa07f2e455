// Fuzz target for the command-line splitter.
//
// The input bytes, decoded as UTF-8 with undecodable bytes kept as lone
// surrogates, are one raw command line. Whatever it holds, the items come from
// its characters in order and together hold every character that is neither a
// quote nor a separator outside quotes (up to a NUL outside quotes, which ends
// the text), no item holds a double quote, only the program's name may be
// empty, and quoting every item and joining them again gives the same items
// back. A line without double quotes splits at the separators alone.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "FuzzCheck.h"
#include "Para.h"
#include "Utf8.h"

namespace {

bool IsSeparator(char16_t ACh) {
  return ACh >= 1 && ACh <= 32;
}

// The items of a line that has no double quote: the runs between separators, up to
// the first NUL, which ends the text; the first item is there even when empty.
std::vector<std::u16string> SplitAtSeparators(std::u16string_view ALine) {
  ALine = ALine.substr(0, ALine.find(u'\0'));
  std::vector<std::u16string> Items;
  std::u16string Current;
  for (char16_t Ch : ALine) {
    if (!IsSeparator(Ch)) {
      Current.push_back(Ch);
    } else if (!Current.empty()) {
      Items.push_back(std::move(Current));
      Current.clear();
    }
  }
  if (!Current.empty()) Items.push_back(std::move(Current));
  if (Items.empty()) Items.emplace_back();
  return Items;
}

// What the items of ALine hold together: its characters without the quotes, without the
// separators outside quoted sections, up to a NUL outside them.
std::u16string ItemCharacters(std::u16string_view ALine) {
  std::u16string Kept;
  bool Quoted = false;
  for (char16_t Ch : ALine) {
    if (Ch == u'"') {
      Quoted = !Quoted;
    } else if (Quoted || !IsSeparator(Ch)) {
      if (!Quoted && Ch == u'\0') break;
      Kept.push_back(Ch);
    }
  }
  return Kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  std::u16string Line = DecodeUtf8(std::string_view(reinterpret_cast<const char*>(AData), ASize),
                                   TInvalidBytes::Escape);
  std::vector<std::u16string> Items = SplitCommandLine(Line);

  Check(!Items.empty(), "the program's name is always there");
  std::u16string All;
  for (size_t I = 0; I < Items.size(); ++I) {
    Check(I == 0 || !Items[I].empty(), "only the program's name may be empty");
    Check(Items[I].find(u'"') == std::u16string::npos, "no item holds a double quote");
    All += Items[I];
  }
  Check(All == ItemCharacters(Line), "the items hold the line's characters, in order");

  std::u16string Joined = u"q";
  for (size_t I = 1; I < Items.size(); ++I)
    Joined += u" \"" + Items[I] + u"\"";
  std::vector<std::u16string> Again = SplitCommandLine(Joined);
  Again[0] = Items[0];
  Check(Again == Items, "quoted and joined items split into the same items");

  if (Line.find(u'"') == std::u16string::npos)
    Check(Items == SplitAtSeparators(Line), "without quotes the separators alone split");
  return 0;
}
