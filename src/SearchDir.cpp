#include "SearchDir.h"

#include <vector>

#include "Errors.h"
#include "Strg.h"

namespace {

struct TWalk {
  bool Recursive;
  const TFileFoundProc& OnFile;
  std::vector<platform::TDirectoryId> Ancestors;  // directories on the current path
};

bool IsNavigation(const std::u16string& AName) {
  return AName == u"." || AName == u"..";
}

bool IsAncestor(const TWalk& AWalk, const platform::TDirectoryId& AId) {
  for (const platform::TDirectoryId& Id : AWalk.Ancestors)
    if (Id == AId) return true;
  return false;
}

// One directory's entries, navigation entries left out, and its identity when known.
struct TListing {
  std::vector<platform::TSearchRec> Entries;
  platform::TDirectoryId Id;
  bool Known = false;
};

// Reads the whole directory APath and closes it again before any entry is handled, so that
// a walk holds one directory open at a time however deep the tree. False, with the system's
// text in AError, when APath cannot be enumerated.
bool ListDirectory(const std::u16string& APath, TListing& AListing, std::u16string& AError) {
  platform::TDirectoryEnum Enum;
  if (!Enum.Open(APath, AError)) return false;
  AListing.Known = Enum.Identity(AListing.Id);
  platform::TSearchRec Entry;
  while (Enum.Next(Entry))
    if (!IsNavigation(Entry.Name)) AListing.Entries.push_back(std::move(Entry));
  return true;
}

void WalkLevel(TWalk& AWalk, const std::u16string& APath, const TListing& AListing) {
  if (AListing.Known) {
    if (IsAncestor(AWalk, AListing.Id)) return;  // a link back up: this directory is being walked
    AWalk.Ancestors.push_back(AListing.Id);
  }
  const char16_t Separator = platform::PathRules().Separator;
  bool Stop = false;
  for (const platform::TSearchRec& Entry : AListing.Entries) {
    if ((Entry.Attr & platform::faDirectory) == 0) {
      AWalk.OnFile(APath, Entry, Stop);
      if (Stop) break;
    } else if (AWalk.Recursive) {
      std::u16string SubPath = APath + Entry.Name + Separator;
      TListing Sub;
      std::u16string Ignored;
      if (ListDirectory(SubPath, Sub, Ignored)) WalkLevel(AWalk, SubPath, Sub);
    }
  }
  if (AListing.Known) AWalk.Ancestors.pop_back();
}

}  // namespace

void WalkDirectory(const std::u16string& APath, bool ARecursive, const TFileFoundProc& AOnFile) {
  std::u16string Path = APath;
  IncludeTrailingChar(Path, platform::PathRules().Separator);
  TListing Listing;
  std::u16string Error;
  if (!ListDirectory(Path, Listing, Error))
    throw EDirOpenError(u"Cannot open directory \"" + Path + u"\". " + TrimSystemMessage(Error));
  TWalk Walk{ARecursive, AOnFile, {}};
  WalkLevel(Walk, Path, Listing);
}
