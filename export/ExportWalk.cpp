// ExportWalk: the export's directory walk.

#include "ExportWalk.h"

#include <algorithm>
#include <utility>

#include "Strg.h"

// Turns the settings into the rules of a directory walk and passes each file found to the caller's
// callback, leaving out those that an earlier PATH reached. Directories come in through Walk and
// single files through ReachedBefore. Both advance one PATH counter and consult one map of
// identities, so they must be called once for each PATH, in the order given.
bool ExcludedBy(const TExportSettings& ASettings, std::u16string_view AName,
                std::u16string_view ARelative, bool ADirectory) {
  return std::any_of(ASettings.Excludes.begin(), ASettings.Excludes.end(), [&](const TGlob& AGlob) {
    return AGlob.Matches(AName, ARelative, ADirectory);
  });
}

TWalkRules ExportWalkRules(const TExportSettings& ASettings) {
  TWalkRules Rules;
  Rules.Recursive = true;
  Rules.Order = TWalkOrder::woByName;
  Rules.FollowLinks = ASettings.Follow;
  Rules.Extensions = ASettings.Extensions;
  if (!ASettings.Excludes.empty())
    Rules.Exclude = [&ASettings](std::u16string_view AName, std::u16string_view ARelative,
                                 bool ADirectory) {
      return ExcludedBy(ASettings, AName, ARelative, ADirectory);
    };
  Rules.PassOverSpecialFiles = true;
  Rules.Unreadable = TUnreadableRule::urReport;
  return Rules;
}

std::u16string WalkTop(const std::u16string& APath) {
  return TopPath(APath, TTopEnd::teAnyDelimiter);
}

// The two callbacks given to FWalk hold this, so the object must stay where it was built: in a
// copy they would still call the original.
TTreeWalk::TTreeWalk(const TExportSettings& ASettings, TExportFileProc AOnFile,
                     TWalkErrorProc AOnError)
    : FOnFile(std::move(AOnFile)),
      FOnError(std::move(AOnError)),
      FWalk(
          ExportWalkRules(ASettings),
          [this](const TSharedDirectory& ADirectory, const std::u16string& APath,
                 const platform::TSearchRec& AEntry, bool&) { Found(ADirectory, APath, AEntry); },
          [this](const std::u16string& APath, const std::u16string& AReason) {
            FOnError(APath, TrimSystemMessage(AReason));
          }),
      FAskIdentities(ASettings.Paths.size() > 1) {}

void TTreeWalk::Walk(const std::u16string& APath) {
  ++FPathNumber;
  std::u16string Error;
  // The PATH that cannot be read is reported as it was given.
  if (!FWalk.Walk(WalkTop(APath), Error)) FOnError(APath, TrimSystemMessage(Error));
}

void TTreeWalk::Found(const TSharedDirectory& ADirectory, const std::u16string& APath,
                      const platform::TSearchRec& AEntry) {
  platform::TDirectoryId Id;
  // A file whose identity cannot be had is handed on, not dropped; with a single PATH none is
  // asked for.
  if (FAskIdentities && ADirectory->FileIdentity(AEntry.Name, Id) && ReachedEarlier(Id)) return;
  FOnFile(ADirectory, AEntry.Name, APath + AEntry.Name);
}

bool TTreeWalk::ReachedBefore(const std::u16string& APath) {
  ++FPathNumber;
  platform::TDirectoryId Id;
  return FAskIdentities && platform::FileIdentity(APath, Id) && ReachedEarlier(Id);
}

bool TTreeWalk::ReachedEarlier(const platform::TDirectoryId& AId) {
  // A file reached twice within one PATH (a hard link, a followed link) is read twice, as with
  // that PATH alone.
  const auto [Reached, New] = FReached.emplace(AId, FPathNumber);
  // emplace keeps the number already stored. A file first met under PATH 1 gives 1 != 2 under PATH
  // 2, so true; met again under PATH 1 it gives false.
  return !New && Reached->second != FPathNumber;
}
