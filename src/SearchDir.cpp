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

// Reads all of ADirectory, whose whole path is APath, into AEntries, navigation entries
// left out; the enumeration is closed again before any entry is handled. False, with the
// system's text in AError, when it cannot be enumerated.
bool ListDirectory(const platform::TDirectory& ADirectory, const std::u16string& APath,
                   std::vector<platform::TSearchRec>& AEntries, std::u16string& AError) {
  platform::TDirectoryEnum Enum;
  if (!Enum.Open(ADirectory, APath, AError)) return false;
  platform::TSearchRec Entry;
  while (Enum.Next(Entry))
    if (!IsNavigation(Entry.Name)) AEntries.push_back(std::move(Entry));
  return true;
}

// Whether a level's identity has been asked for, and what the answer was.
enum class TIdState { isNotAsked, isUnknown, isKnown };

// A directory being walked: its entries, the next one to handle, the length of its path,
// its own Stop and its identity once asked for.
struct TLevel {
  std::vector<platform::TSearchRec> Entries;
  size_t Next = 0;
  size_t PathLength = 0;
  bool Stop = false;
  TIdState IdState = TIdState::isNotAsked;
  platform::TDirectoryId Id;
};

// Names FDirectory to the platform as the place the files being reported are opened from,
// for as long as the walk runs.
class TFileBaseScope {
 public:
  TFileBaseScope(const platform::TDirectory& ADirectory, const std::u16string& APath) {
    platform::SetFileBase(&ADirectory, &APath);
  }
  TFileBaseScope(const TFileBaseScope&) = delete;
  TFileBaseScope& operator=(const TFileBaseScope&) = delete;
  ~TFileBaseScope() { platform::SetFileBase(nullptr, nullptr); }
};

// The directories on the current path, innermost last, kept on the heap rather than the
// call stack, and one path string that grows and shrinks with them: however deep the tree,
// the walk needs neither a deep stack nor a copy of the path per level. Only the innermost
// directory is held open, and each one is opened from the one before it.
//
// A directory is not entered when it is one already on the path, as through a link back up
// the tree. Only entries that the platform says may lead back are checked; the identities
// of the levels above are asked for when a check first needs them and kept with the level.
class TWalk {
 public:
  TWalk(std::u16string APath, bool ARecursive, const TFileFoundProc& AOnFile)
      : FPath(std::move(APath)), FRecursive(ARecursive), FOnFile(AOnFile) {}

  void Run(platform::TDirectory ATop, std::vector<platform::TSearchRec> AEntries) {
    FCurrent = std::move(ATop);
    TFileBaseScope FileBase(FCurrent, FPath);
    FLevels.push_back({std::move(AEntries), 0, FPath.size(), false, TIdState::isNotAsked, {}});
    const char16_t Separator = platform::PathRules().Separator;
    while (!FLevels.empty()) {
      TLevel& Level = FLevels.back();
      if (Level.Stop || Level.Next == Level.Entries.size()) {
        Leave();
        continue;
      }
      const platform::TSearchRec& Entry = Level.Entries[Level.Next++];
      if ((Entry.Attr & platform::faDirectory) == 0) {
        FOnFile(FPath, Entry, Level.Stop);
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
  // false when it cannot be read, or is already being walked higher up.
  bool Enter(const platform::TSearchRec& AEntry) {
    platform::TDirectory Child;
    if (!Child.OpenChild(FCurrent, AEntry.Name, FPath)) return false;
    TLevel Level;
    if (platform::MayLeadBack(AEntry)) {
      Level.IdState = Child.Identity(FPath, Level.Id) ? TIdState::isKnown : TIdState::isUnknown;
      if (Level.IdState == TIdState::isKnown && IsAncestor(Level.Id)) return false;
    }
    std::u16string Ignored;
    if (!ListDirectory(Child, FPath, Level.Entries, Ignored)) return false;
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

  // True when AId is the identity of a level's directory. First asks for the identities of
  // the levels not asked yet, by their paths.
  bool IsAncestor(const platform::TDirectoryId& AId) {
    for (; FAsked < FLevels.size(); ++FAsked) {
      TLevel& Level = FLevels[FAsked];
      if (Level.IdState != TIdState::isNotAsked) continue;
      bool Known = platform::DirectoryIdentity(FPath.substr(0, Level.PathLength), Level.Id);
      Level.IdState = Known ? TIdState::isKnown : TIdState::isUnknown;
      if (Known) FAncestors.insert(Level.Id);
    }
    return FAncestors.count(AId) != 0;
  }

  std::u16string FPath;
  bool FRecursive;
  const TFileFoundProc& FOnFile;
  std::vector<TLevel> FLevels;
  platform::TDirectory FCurrent;                     // the innermost level's directory
  std::multiset<platform::TDirectoryId> FAncestors;  // the levels' identities that are known
  size_t FAsked = 0;  // the levels above this one have all been asked for their identities
};

}  // namespace

void WalkDirectory(const std::u16string& APath, bool ARecursive, const TFileFoundProc& AOnFile) {
  std::u16string Path = APath;
  IncludeTrailingChar(Path, platform::PathRules().Separator);
  platform::TDirectory Top;
  std::vector<platform::TSearchRec> Entries;
  std::u16string Error;
  if (!Top.Open(Path, Error) || !ListDirectory(Top, Path, Entries, Error))
    throw EDirOpenError(u"Cannot open directory \"" + Path + u"\". " + TrimSystemMessage(Error));
  TWalk(std::move(Path), ARecursive, AOnFile).Run(std::move(Top), std::move(Entries));
}
