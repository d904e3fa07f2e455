// TreeWalk: the depth-first walk of a directory tree, and its rules.

#include "TreeWalk.h"

#include <algorithm>
#include <utility>

#include "PascalChars.h"
#include "Strg.h"

// Walks a tree without recursion: Walk loops over a stack of levels, each holding a directory's
// entries and the index of the next one, and Visit applies the rules to one entry at a time. Files
// go to the callback; a subdirectory goes to Enter, which opens and lists it and pushes a level
// that Leave later pops. FPath, FRelative and FCurrent describe the innermost level and must
// change in step with the stack. IsWalked recognises directories that are on the path or hold the
// top.
bool IsNavigation(std::u16string_view AName) {
  return AName == u"." || AName == u"..";
}

bool HasExtension(std::u16string_view AName, std::u16string_view AExt) {
  // The size test comes first so that the index of the dot cannot wrap below zero.
  if (AName.size() <= AExt.size() || AName[AName.size() - AExt.size() - 1] != u'.') return false;
  return EqualsInAnyCase(AName.substr(AName.size() - AExt.size()), AExt);
}

std::u16string TopPath(std::u16string_view APath, TTopEnd AKeep) {
  const TPathRules& Rules = platform::PathRules();
  std::u16string Path(APath);
  const bool DriveOnly =
      Rules.DriveSeparator != 0 && Path.size() == 2 && Path[1] == Rules.DriveSeparator;
  // On Windows `C:/src` becomes `C:/src\` under teSeparator but stays as it is under
  // teAnyDelimiter.
  const bool Ended = !Path.empty() && (AKeep == TTopEnd::teAnyDelimiter
                                           ? Rules.IsDelimiter(Path.back()) || Path.back() == u'/'
                                           : Path.back() == Rules.Separator);
  if (!DriveOnly && !Ended) Path += Rules.Separator;
  return Path;
}

bool TWalkRules::PassesOverLink(const platform::TSearchRec& ADirectory) const {
  return (ADirectory.Attr & platform::faReparsePoint) != 0 && !FollowLinks;
}

bool TWalkRules::WantsFile(std::u16string_view AName) const {
  // An unset list takes every file, whereas a list that is set but empty takes none.
  return !Extensions ||
         std::any_of(Extensions->begin(), Extensions->end(),
                     [&](const std::u16string& AExt) { return HasExtension(AName, AExt); });
}

bool TWalkRules::Excludes(std::u16string_view AName, std::u16string_view ARelative,
                          bool ADirectory) const {
  return Exclude && Exclude(AName, ARelative, ADirectory);
}

TDirectoryWalk::TDirectoryWalk(TWalkRules ARules, TWalkFileProc AOnFile, TWalkErrorProc AOnError)
    : FRules(std::move(ARules)), FOnFile(std::move(AOnFile)), FOnError(std::move(AOnError)) {}

bool TDirectoryWalk::List(const platform::TDirectory& ADirectory,
                          std::vector<platform::TSearchRec>& AEntries, std::u16string& AError) {
  // The enumeration is closed again before any entry is handled.
  platform::TDirectoryEnum Enum;
  if (!Enum.Open(ADirectory, AError)) return false;
  platform::TSearchRec Entry;
  while (Enum.Next(Entry))
    if (!IsNavigation(Entry.Name)) AEntries.push_back(std::move(Entry));
  if (FRules.Order == TWalkOrder::woByName)
    std::sort(AEntries.begin(), AEntries.end(),
              [](const platform::TSearchRec& A, const platform::TSearchRec& B) {
                return platform::NameBefore(A.Name, B.Name);
              });
  ++FCounts.Directories;
  return true;
}

bool TDirectoryWalk::Walk(const std::u16string& ATop, std::u16string& AError) {
  if (FStopped) return true;
  // State of one tree is reset here; FCounts and FStopped carry over from earlier walks.
  FPath = ATop;
  FRelative.clear();
  FLevels.clear();
  FOnPath.clear();
  FHolders.clear();
  FHoldersAsked = false;
  FAsked = 0;
  auto Top = std::make_shared<platform::TDirectory>();
  TLevel Level;
  if (!Top->Open(FPath, AError) || !List(*Top, Level.Entries, AError)) {
    ++FCounts.UnreadableDirectories;
    return false;
  }
  Level.PathLength = FPath.size();
  FLevels.push_back(std::move(Level));
  FTop = Top;
  FCurrent = std::move(Top);
  while (!FLevels.empty() && !FStopped) {
    TLevel& Innermost = FLevels.back();
    // A level's own Stop ends just that directory, and the walk goes on with its parent; FStopped
    // ends the whole loop.
    if (Innermost.Stop || Innermost.Next == Innermost.Entries.size()) {
      Leave();
      continue;
    }
    // Taken out of the level, which entering a subdirectory may move; it is not needed again.
    const platform::TSearchRec Entry = std::move(Innermost.Entries[Innermost.Next++]);
    Visit(Entry, Innermost.Stop);
  }
  FCurrent.reset();
  FTop.reset();
  return true;
}

// AStop refers into FLevels, so it must not be used after Enter, whose push may move the levels.
void TDirectoryWalk::Visit(const platform::TSearchRec& AEntry, bool& AStop) {
  const bool Directory = (AEntry.Attr & platform::faDirectory) != 0;
  const size_t PathLength = FPath.size(), RelativeLength = FRelative.size();
  FRelative += AEntry.Name;
  // Exclusion is tested before the extension, so an excluded file counts as excluded whatever its
  // extension.
  if (FRules.Excludes(AEntry.Name, FRelative, Directory)) {
    ++(Directory ? FCounts.ExcludedDirectories : FCounts.ExcludedFiles);
  } else if (!Directory) {
    if (!FRules.WantsFile(AEntry.Name))
      ++FCounts.OtherFiles;
    else if ((AEntry.Attr & platform::faSpecial) != 0 && FRules.PassOverSpecialFiles)
      ++FCounts.SpecialFiles;
    else
      FOnFile(FCurrent, FPath, AEntry, AStop);
  } else if (!FRules.Recursive) {
    // A walk of one directory passes its subdirectories over.
  } else if (FRules.PassesOverLink(AEntry)) {
    ++FCounts.LinksNotFollowed;
  } else {
    // Below the top `C:\p\`, the entry `src` makes FPath `C:\p\src\` and FRelative `src/`. Enter
    // needs both complete, and on success they stay so until Leave shortens them.
    FPath += AEntry.Name;
    FPath += platform::PathRules().Separator;
    FRelative += u'/';
    if (Enter(AEntry)) return;
  }
  FPath.resize(PathLength);
  FRelative.resize(RelativeLength);
}

// Only what lies through an entry that the platform says may lead elsewhere is checked for
// being walked already, that entry's directory and every one below it.
bool TDirectoryWalk::Enter(const platform::TSearchRec& AEntry) {
  auto Child = std::make_shared<platform::TDirectory>();
  if (!Child->OpenChild(*FCurrent, AEntry.Name) && !OpenByPath(*Child)) return false;
  TLevel Level;
  // Inherited by each level below, since a loop may close several directories under the link.
  Level.BelowLink = FLevels.back().BelowLink || platform::MayLeadBack(AEntry);
  if (Level.BelowLink) {
    Level.IdState = Child->Identity(Level.Id) ? TIdState::isKnown : TIdState::isUnknown;
    if (Level.IdState == TIdState::isKnown && IsWalked(Level.Id)) {
      ++FCounts.Loops;
      return false;
    }
  }
  std::u16string Error;
  // Listed before anything is pushed, so a failure leaves the stack, FOnPath and FCurrent as they
  // were.
  if (!List(*Child, Level.Entries, Error)) {
    Unreadable(Error);
    return false;
  }
  Level.PathLength = FPath.size();
  Level.RelativeLength = FRelative.size();
  if (Level.IdState == TIdState::isKnown) FOnPath.insert(Level.Id);
  FLevels.push_back(std::move(Level));
  FCurrent = std::move(Child);
  return true;
}

bool TDirectoryWalk::OpenByPath(platform::TDirectory& AChild) {
  // Opening by the path tells the system's reason; should it work after all, the directory
  // is walked as if it had opened in one step.
  std::u16string Error;
  // Under urPassOver the path is not tried at all, and Error stays empty.
  if (FRules.Unreadable == TUnreadableRule::urReport && AChild.Open(FPath, Error)) return true;
  Unreadable(Error);
  return false;
}

void TDirectoryWalk::Unreadable(const std::u16string& AReason) {
  // FPath still ends in the separator that Visit added, so taking one unit off it cannot wrap.
  ++FCounts.UnreadableDirectories;
  if (FRules.Unreadable == TUnreadableRule::urReport && FOnError)
    FOnError(FPath.substr(0, FPath.size() - 1), AReason);  // without its separator
}

void TDirectoryWalk::Leave() {
  TLevel& Level = FLevels.back();
  // Erases one element through its iterator; erasing by value would also drop equal identities of
  // levels still on the path.
  if (Level.IdState == TIdState::isKnown) FOnPath.erase(FOnPath.find(Level.Id));
  FLevels.pop_back();
  // A level pushed later at this depth is a different directory and has to be asked anew.
  if (FAsked > FLevels.size()) FAsked = FLevels.size();
  if (FLevels.empty()) return;
  const TLevel& Parent = FLevels.back();
  FPath.resize(Parent.PathLength);
  FRelative.resize(Parent.RelativeLength);
  auto Directory = std::make_shared<platform::TDirectory>();
  // FCurrent is still the child here while FPath is already the parent's, so the replacement has
  // to wait until after this call.
  Directory->OpenParent(*FCurrent, FPath,
                        Parent.IdState == TIdState::isKnown ? &Parent.Id : nullptr);
  FCurrent = std::move(Directory);
}

// The identities of the levels above, and of the top's holders, are asked for when a check
// first needs them, the levels' from the top by their paths below it, and kept.
bool TDirectoryWalk::IsWalked(const platform::TDirectoryId& AId) {
  if (!FHoldersAsked) {
    for (platform::TDirectoryId& Id : FTop->HolderIdentities())
      FHolders.insert(std::move(Id));
    FHoldersAsked = true;
  }
  const size_t TopLength = FLevels.front().PathLength;
  // Resumes where the last check ended; levels that Enter already identified are skipped below.
  for (; FAsked < FLevels.size(); ++FAsked) {
    TLevel& Level = FLevels[FAsked];
    if (Level.IdState != TIdState::isNotAsked) continue;
    // FPath begins with the path of every level: with the top `C:\p\` (5 units) and a level
    // `C:\p\a\b\` (9), Below is `a\b\`. For the top itself it is empty.
    std::u16string_view Below(FPath.data() + TopLength, Level.PathLength - TopLength);
    const bool Known = FTop->IdentityBelow(Below, Level.Id);
    Level.IdState = Known ? TIdState::isKnown : TIdState::isUnknown;
    if (Known) FOnPath.insert(Level.Id);
  }
  // The directory being checked has no level yet, so it cannot match itself.
  return FOnPath.count(AId) != 0 || FHolders.count(AId) != 0;
}
