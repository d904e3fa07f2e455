// TreeWalk: the export's directory walk.

#include "TreeWalk.h"

#include <algorithm>
#include <utility>

#include "Strg.h"

// Walks a directory tree depth first with a stack of levels instead of recursion, handing wanted
// files to FOnFile and unreadable directories to FOnError in one sorted order. Walk lists the top
// directory and then takes the last level's next entry until the stack is empty or the walk is
// stopped; Visit filters the entry, Enter pushes a level for a subdirectory and Leave pops it.
// FCurrent, FPath and FRelative describe the directory on top of the stack and have to change
// together with it. FReached and FPathNumber outlast a single Walk, so one object has to take the
// run's PATHs in turn for repeats between them to be noticed.
bool IsNavigation(std::u16string_view AName) {
  return AName == u"." || AName == u"..";
}

bool ExcludedBy(const TExportSettings& ASettings, std::u16string_view AName,
                std::u16string_view ARelative, bool ADirectory) {
  return std::any_of(ASettings.Excludes.begin(), ASettings.Excludes.end(), [&](const TGlob& AGlob) {
    return AGlob.Matches(AName, ARelative, ADirectory);
  });
}

std::u16string WalkTop(const std::u16string& APath) {
  std::u16string Top = APath;
  if (Top.empty() || !(platform::PathRules().IsDelimiter(Top.back()) || Top.back() == u'/'))
    Top += platform::PathRules().Separator;
  return Top;
}

// With a single PATH no identities of files are asked for: a file counts as reached earlier only
// when another PATH reached it.
TTreeWalk::TTreeWalk(const TExportSettings& ASettings, TExportFileProc AOnFile,
                     TWalkErrorProc AOnError)
    : FSettings(ASettings),
      FOnFile(std::move(AOnFile)),
      FOnError(std::move(AOnError)),
      FSeparator(platform::PathRules().Separator),
      FAskIdentities(ASettings.Paths.size() > 1) {}

// Lists FCurrent, so the caller has to make the new directory current first. A directory counts in
// Directories only once it has been listed; on failure the caller must not push ALevel.
bool TTreeWalk::List(TLevel& ALevel, const std::u16string& AShown) {
  platform::TDirectoryEnum Enum;
  std::u16string Error;
  if (!Enum.Open(*FCurrent, Error)) {
    ++FCounts.UnreadableDirectories;
    FOnError(AShown, TrimSystemMessage(Error));
    return false;
  }
  platform::TSearchRec Entry;
  while (Enum.Next(Entry))
    if (!IsNavigation(Entry.Name)) ALevel.Entries.push_back(std::move(Entry));
  // Sorted because the order of the entries is the order of the output, which should not hang on
  // how the system enumerates them.
  std::sort(ALevel.Entries.begin(), ALevel.Entries.end(),
            [](const platform::TSearchRec& A, const platform::TSearchRec& B) {
              return platform::NameBefore(A.Name, B.Name);
            });
  ++FCounts.Directories;
  return true;
}

void TTreeWalk::Walk(const std::u16string& APath) {
  ++FPathNumber;
  if (FStopped) return;
  FPath = WalkTop(APath);
  FRelative.clear();
  FLevels.clear();
  FOnPath.clear();
  FHolders.clear();
  std::u16string Error;
  FCurrent = std::make_shared<platform::TDirectory>();
  if (!FCurrent->Open(FPath, Error)) {
    ++FCounts.UnreadableDirectories;
    FOnError(APath, TrimSystemMessage(Error));
    return;
  }
  TLevel Top;
  Top.PathLength = FPath.size();
  Top.IdKnown = FCurrent->Identity(Top.Id);
  if (!List(Top, APath)) return;
  if (Top.IdKnown) FOnPath.insert(Top.Id);
  // Enter checks these as well as FOnPath, so an entry leading to one of them is counted as a loop
  // too.
  for (platform::TDirectoryId& Id : FCurrent->HolderIdentities())
    FHolders.insert(std::move(Id));
  FLevels.push_back(std::move(Top));
  while (!FLevels.empty() && !FStopped) {
    TLevel& Level = FLevels.back();
    if (Level.Next == Level.Entries.size()) {
      Leave();
      continue;
    }
    // Copied: entering a subdirectory may move the levels.
    const platform::TSearchRec Entry = Level.Entries[Level.Next++];
    Visit(Entry);
  }
}

// The order of the tests decides the count: an excluded file is counted as excluded whatever its
// extension. ReachedEarlier comes last because it records the file, which only a file about to be
// handed out should cause.
void TTreeWalk::Visit(const platform::TSearchRec& AEntry) {
  const bool Directory = (AEntry.Attr & platform::faDirectory) != 0;
  const size_t PathLength = FPath.size(), RelativeLength = FRelative.size();
  FRelative += AEntry.Name;
  if (Excluded(AEntry, Directory)) {
    ++(Directory ? FCounts.ExcludedDirectories : FCounts.ExcludedFiles);
  } else if (!Directory) {
    if (!WantedExtension(FSettings, AEntry.Name))
      ++FCounts.OtherFiles;
    else if ((AEntry.Attr & platform::faSpecial) != 0)
      ++FCounts.SpecialFiles;
    else if (!ReachedEarlier(AEntry.Name))
      FOnFile(FCurrent, AEntry.Name, FPath + AEntry.Name);
  } else if ((AEntry.Attr & platform::faReparsePoint) != 0 && !FSettings.Follow) {
    ++FCounts.LinksNotFollowed;
  } else {
    FPath += AEntry.Name;
    FPath += FSeparator;
    FRelative += u'/';
    // Once entered, the longer paths stay until Leave cuts them back. From "src/", entering "lib"
    // leaves FPath at "src/lib/", and Leave resizes it to the parent's 4 characters.
    if (Enter(AEntry)) return;
  }
  FPath.resize(PathLength);
  FRelative.resize(RelativeLength);
}

bool TTreeWalk::Enter(const platform::TSearchRec& AEntry) {
  auto Child = std::make_shared<platform::TDirectory>();
  std::u16string Error;
  const std::u16string Shown = FPath.substr(0, FPath.size() - 1);  // without its separator
  // Opened from the directory the walk is in; when that fails, by its path for the reason.
  if (!Child->OpenChild(*FCurrent, AEntry.Name) && !Child->Open(FPath, Error)) {
    ++FCounts.UnreadableDirectories;
    FOnError(Shown, TrimSystemMessage(Error));
    return false;
  }
  TLevel Level;
  if (platform::MayLeadBack(AEntry) || FSettings.Follow) {
    Level.IdKnown = Child->Identity(Level.Id);
    if (Level.IdKnown && (FOnPath.count(Level.Id) != 0 || FHolders.count(Level.Id) != 0)) {
      ++FCounts.Loops;
      return false;
    }
  }
  // List reads FCurrent, so the child takes its place first; if listing fails, the second swap
  // restores the parent for its remaining entries.
  std::swap(FCurrent, Child);
  if (!List(Level, Shown)) {
    std::swap(FCurrent, Child);
    return false;
  }
  Level.PathLength = FPath.size();
  Level.RelativeLength = FRelative.size();
  // Inserted only after every failing return, so that each identity inserted belongs to a pushed
  // level and Leave finds it to erase.
  if (Level.IdKnown) FOnPath.insert(Level.Id);
  FLevels.push_back(std::move(Level));
  return true;
}

void TTreeWalk::Leave() {
  TLevel& Level = FLevels.back();
  if (Level.IdKnown) FOnPath.erase(FOnPath.find(Level.Id));
  FLevels.pop_back();
  if (FLevels.empty()) return;
  const TLevel& Parent = FLevels.back();
  FPath.resize(Parent.PathLength);
  FRelative.resize(Parent.RelativeLength);
  // A new object, since whoever took files from FOnFile may still share the old one.
  auto Directory = std::make_shared<platform::TDirectory>();
  Directory->OpenParent(*FCurrent, FPath, Parent.IdKnown ? &Parent.Id : nullptr);
  FCurrent = std::move(Directory);
}

// Each call takes a PATH number of its own, as Walk does, so a file named directly is compared
// with what the other PATHs reached.
bool TTreeWalk::ReachedBefore(const std::u16string& APath) {
  ++FPathNumber;
  platform::TDirectoryId Id;
  return FAskIdentities && platform::FileIdentity(APath, Id) && ReachedEarlier(Id);
}

bool TTreeWalk::ReachedEarlier(const std::u16string& AName) {
  platform::TDirectoryId Id;
  return FAskIdentities && FCurrent->FileIdentity(AName, Id) && ReachedEarlier(Id);
}

bool TTreeWalk::ReachedEarlier(const platform::TDirectoryId& AId) {
  // A file reached twice within one PATH (a hard link, a followed link) is read twice, as with
  // that PATH alone.
  const auto [Reached, New] = FReached.emplace(AId, FPathNumber);
  // The emplace keeps the number of the first PATH that reached the file. First reached in PATH 1,
  // it gives false again within PATH 1 (1 equals 1) and true in PATH 2.
  return !New && Reached->second != FPathNumber;
}

bool TTreeWalk::Excluded(const platform::TSearchRec& AEntry, bool ADirectory) const {
  const std::u16string_view Relative =
      ADirectory && FRelative.ends_with(u'/')
          ? std::u16string_view(FRelative).substr(0, FRelative.size() - 1)
          : std::u16string_view(FRelative);
  return ExcludedBy(FSettings, AEntry.Name, Relative, ADirectory);
}

// Only the name's letters A to Z are folded, so the extensions have to be in lower case already.
// With no extensions, no file is wanted.
bool WantedExtension(const TExportSettings& ASettings, const std::u16string& AName) {
  // An extension may have dots of its own (tar.gz): the name ends in a dot and the extension,
  // in any letter case.
  for (const std::u16string& Ext : ASettings.Extensions) {
    // The size test comes first, as the index would wrap below zero for a shorter name. For
    // "a.tar.gz" and "tar.gz" the index is 8 - 6 - 1 = 1, the dot.
    if (AName.size() <= Ext.size() || AName[AName.size() - Ext.size() - 1] != u'.') continue;
    const std::u16string_view Tail = std::u16string_view(AName).substr(AName.size() - Ext.size());
    if (std::equal(Tail.begin(), Tail.end(), Ext.begin(), [](char16_t AName, char16_t AExt) {
          return (AName >= u'A' && AName <= u'Z' ? AName + 32 : AName) == AExt;
        }))
      return true;
  }
  return false;
}
