// SearchDir: the depth-first walk of a directory tree.

#include "SearchDir.h"

#include <set>
#include <utility>
#include <vector>

#include "Errors.h"
#include "Strg.h"

namespace {

bool IsNavigation(const std::u16string& AName) {
  return AName == u"." || AName == u"..";
}

// Reads all of ADirectory into AEntries, navigation entries left out; the enumeration is
// closed again before any entry is handled. False, with the system's text in AError, when it
// cannot be enumerated.
bool ListDirectory(const platform::TDirectory& ADirectory,
                   std::vector<platform::TSearchRec>& AEntries, std::u16string& AError) {
  platform::TDirectoryEnum Enum;
  if (!Enum.Open(ADirectory, AError)) return false;
  platform::TSearchRec Entry;
  while (Enum.Next(Entry))
    if (!IsNavigation(Entry.Name)) AEntries.push_back(std::move(Entry));
  return true;
}

// Whether a level's identity has been asked for, and what the answer was.
enum class TIdState { isNotAsked, isUnknown, isKnown };

// A directory being walked: its entries, the next one to handle, the length of its path,
// its own Stop, whether it was reached through an entry that may lead elsewhere (or lies
// below one), and its identity once asked for.
struct TLevel {
  std::vector<platform::TSearchRec> Entries;
  size_t Next = 0;
  size_t PathLength = 0;
  bool Stop = false;
  bool BelowLink = false;
  TIdState IdState = TIdState::isNotAsked;
  platform::TDirectoryId Id;
};

// The directories on the current path, innermost last, kept on the heap rather than the
// call stack, and one path string that grows and shrinks with them: however deep the tree,
// the walk needs neither a deep stack nor a copy of the path per level. Only the top and
// the innermost directory are held open, and each one is opened from the one before it.
//
// A directory is not entered when it is one being walked already: one on the path, or one
// that holds the top (the top's parent and so on up to the root), which would lead back into
// the tree and on the way through everything else on the disk. Only what lies through an
// entry that the platform says may lead elsewhere is checked, that entry's directory and
// every one below it; the identities of the levels above, and of the top's holders, are
// asked for when a check first needs them and kept.
class TWalk {
 public:
  TWalk(std::u16string APath, bool ARecursive, const TFileFoundProc& AOnFile)
      : FPath(std::move(APath)), FRecursive(ARecursive), FOnFile(AOnFile) {}

  void Run(platform::TDirectory ATop, std::vector<platform::TSearchRec> AEntries) {
    FTop = std::move(ATop);
    FCurrent.OpenAgain(FTop);
    TLevel Top;
    Top.Entries = std::move(AEntries);
    Top.PathLength = FPath.size();
    FLevels.push_back(std::move(Top));
    const char16_t Separator = platform::PathRules().Separator;
    while (!FLevels.empty()) {
      TLevel& Level = FLevels.back();
      if (Level.Stop || Level.Next == Level.Entries.size()) {
        Leave();
        continue;
      }
      const platform::TSearchRec& Entry = Level.Entries[Level.Next++];
      if ((Entry.Attr & platform::faDirectory) == 0) {
        FOnFile(FCurrent, FPath, Entry, Level.Stop);
      } else if (FRecursive) {
        size_t Length = FPath.size();
        FPath += Entry.Name;
        FPath += Separator;
        if (!Enter(Entry)) FPath.resize(Length);
      }
    }
  }

 private:
  // Makes the subdirectory AEntry of the innermost level, at FPath, the innermost level;
  // false when it cannot be read, or is being walked already.
  bool Enter(const platform::TSearchRec& AEntry) {
    platform::TDirectory Child;
    if (!Child.OpenChild(FCurrent, AEntry.Name)) return false;
    TLevel Level;
    Level.BelowLink = FLevels.back().BelowLink || platform::MayLeadBack(AEntry);
    if (Level.BelowLink) {
      Level.IdState = Child.Identity(Level.Id) ? TIdState::isKnown : TIdState::isUnknown;
      if (Level.IdState == TIdState::isKnown && IsWalked(Level.Id)) return false;
    }
    std::u16string Ignored;
    if (!ListDirectory(Child, Level.Entries, Ignored)) return false;
    Level.PathLength = FPath.size();
    if (Level.IdState == TIdState::isKnown) FAncestors.insert(Level.Id);
    FLevels.push_back(std::move(Level));
    FCurrent = std::move(Child);
    return true;
  }

  // Leaves the innermost level and opens the directory of the one above it again.
  void Leave() {
    TLevel& Level = FLevels.back();
    if (Level.IdState == TIdState::isKnown) FAncestors.erase(FAncestors.find(Level.Id));
    FLevels.pop_back();
    if (FAsked > FLevels.size()) FAsked = FLevels.size();
    if (FLevels.empty()) return;
    const TLevel& Parent = FLevels.back();
    FPath.resize(Parent.PathLength);
    platform::TDirectory Directory;
    Directory.OpenParent(FCurrent, FPath,
                         Parent.IdState == TIdState::isKnown ? &Parent.Id : nullptr);
    FCurrent = std::move(Directory);
  }

  // True when AId is the identity of a level's directory or of one that holds the top. First
  // asks for the identities of the levels not asked yet, from the top by their paths below it.
  bool IsWalked(const platform::TDirectoryId& AId) {
    if (!FHoldersAsked) {
      for (platform::TDirectoryId& Id : FTop.HolderIdentities())
        FHolders.insert(std::move(Id));
      FHoldersAsked = true;
    }
    const size_t TopLength = FLevels.front().PathLength;
    for (; FAsked < FLevels.size(); ++FAsked) {
      TLevel& Level = FLevels[FAsked];
      if (Level.IdState != TIdState::isNotAsked) continue;
      std::u16string_view Below(FPath.data() + TopLength, Level.PathLength - TopLength);
      bool Known = FTop.IdentityBelow(Below, Level.Id);
      Level.IdState = Known ? TIdState::isKnown : TIdState::isUnknown;
      if (Known) FAncestors.insert(Level.Id);
    }
    return FAncestors.count(AId) != 0 || FHolders.count(AId) != 0;
  }

  std::u16string FPath;
  bool FRecursive;
  const TFileFoundProc& FOnFile;
  std::vector<TLevel> FLevels;
  platform::TDirectory FTop;                         // the top level's directory
  platform::TDirectory FCurrent;                     // the innermost level's directory
  std::multiset<platform::TDirectoryId> FAncestors;  // the levels' identities that are known
  std::set<platform::TDirectoryId> FHolders;         // those of the directories above the top
  bool FHoldersAsked = false;
  size_t FAsked = 0;  // the levels above this one have all been asked for their identities
};

// APath as the directory whose entries the walk reports, ending in a delimiter: a drive
// alone (R:) stands for the drive's current directory as it is, and every other path gets a
// separator unless it ends in one.
std::u16string DirectoryPath(const std::u16string& APath) {
  const TPathRules& Rules = platform::PathRules();
  std::u16string Path = APath;
  const bool DriveOnly =
      Rules.DriveSeparator != 0 && Path.size() == 2 && Path[1] == Rules.DriveSeparator;
  if (!DriveOnly) IncludeTrailingChar(Path, Rules.Separator);
  return Path;
}

}  // namespace

void WalkDirectory(const std::u16string& APath, bool ARecursive, const TFileFoundProc& AOnFile) {
  std::u16string Path = DirectoryPath(APath);
  platform::TDirectory Top;
  std::vector<platform::TSearchRec> Entries;
  std::u16string Error;
  if (!Top.Open(Path, Error) || !ListDirectory(Top, Entries, Error))
    throw EDirOpenError(u"Cannot open directory \"" + Path + u"\". " + TrimSystemMessage(Error));
  TWalk(std::move(Path), ARecursive, AOnFile).Run(std::move(Top), std::move(Entries));
}
