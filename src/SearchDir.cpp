#include "SearchDir.h"

#include <vector>

#include "Errors.h"
#include "Strg.h"

namespace {

struct TWalk {
  bool Recursive;
  const TFileFoundProc& OnFile;
  std::vector<platform::TDirectoryId> Ancestors;  // directories open on the current path
};

bool IsNavigation(const std::u16string& AName) {
  return AName == u"." || AName == u"..";
}

bool IsAncestor(const TWalk& AWalk, const platform::TDirectoryId& AId) {
  for (const platform::TDirectoryId& Id : AWalk.Ancestors)
    if (Id == AId) return true;
  return false;
}

void WalkLevel(TWalk& AWalk, const std::u16string& APath, platform::TDirectoryEnum& AEnum) {
  platform::TDirectoryId Id;
  bool Known = AEnum.Identity(Id);
  if (Known) {
    if (IsAncestor(AWalk, Id)) return;  // a link back up: this directory is being walked
    AWalk.Ancestors.push_back(Id);
  }
  const char16_t Separator = platform::PathRules().Separator;
  bool Stop = false;
  platform::TSearchRec Entry;
  while (AEnum.Next(Entry)) {
    if (IsNavigation(Entry.Name)) continue;
    if ((Entry.Attr & platform::faDirectory) == 0) {
      AWalk.OnFile(APath, Entry, Stop);
      if (Stop) break;
    } else if (AWalk.Recursive) {
      std::u16string SubPath = APath + Entry.Name + Separator;
      platform::TDirectoryEnum SubEnum;
      std::u16string Ignored;
      if (SubEnum.Open(SubPath, Ignored)) WalkLevel(AWalk, SubPath, SubEnum);
    }
  }
  if (Known) AWalk.Ancestors.pop_back();
}

}  // namespace

void WalkDirectory(const std::u16string& APath, bool ARecursive, const TFileFoundProc& AOnFile) {
  std::u16string Path = APath;
  IncludeTrailingChar(Path, platform::PathRules().Separator);
  platform::TDirectoryEnum Enum;
  std::u16string Error;
  if (!Enum.Open(Path, Error))
    throw EDirOpenError(u"Cannot open directory \"" + Path + u"\". " + TrimSystemMessage(Error));
  TWalk Walk{ARecursive, AOnFile, {}};
  WalkLevel(Walk, Path, Enum);
}
