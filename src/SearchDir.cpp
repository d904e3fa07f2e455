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

// A directory being walked: its entries, the next one to handle, the length of its path
// and its own Stop.
struct TLevel {
  TListing Listing;
  size_t Next = 0;
  size_t PathLength = 0;
  bool Stop = false;
};

// The directories on the current path, innermost last, kept on the heap rather than the
// call stack, and one path string that grows and shrinks with them: however deep the tree,
// the walk needs neither a deep stack nor a copy of the path per level.
class TWalk {
 public:
  TWalk(std::u16string APath, bool ARecursive, const TFileFoundProc& AOnFile)
      : FPath(std::move(APath)), FRecursive(ARecursive), FOnFile(AOnFile) {}

  void Run(TListing ATop) {
    Enter(std::move(ATop));
    const char16_t Separator = platform::PathRules().Separator;
    while (!FLevels.empty()) {
      TLevel& Level = FLevels.back();
      if (Level.Stop || Level.Next == Level.Listing.Entries.size()) {
        Leave();
        continue;
      }
      const platform::TSearchRec& Entry = Level.Listing.Entries[Level.Next++];
      if ((Entry.Attr & platform::faDirectory) == 0) {
        FOnFile(FPath, Entry, Level.Stop);
      } else if (FRecursive) {
        size_t Length = FPath.size();
        FPath += Entry.Name;
        FPath += Separator;
        TListing Sub;
        std::u16string Ignored;
        if (!ListDirectory(FPath, Sub, Ignored) || !Enter(std::move(Sub))) FPath.resize(Length);
      }
    }
  }

 private:
  // Makes the directory at FPath the innermost level; false for one that is already being
  // walked higher up, as through a link back up the tree.
  bool Enter(TListing AListing) {
    if (AListing.Known && !FAncestors.emplace(AListing.Id.Volume, AListing.Id.Index).second)
      return false;
    FLevels.push_back({std::move(AListing), 0, FPath.size(), false});
    return true;
  }

  void Leave() {
    const TListing& Listing = FLevels.back().Listing;
    if (Listing.Known) FAncestors.erase({Listing.Id.Volume, Listing.Id.Index});
    FLevels.pop_back();
    if (!FLevels.empty()) FPath.resize(FLevels.back().PathLength);
  }

  std::u16string FPath;
  bool FRecursive;
  const TFileFoundProc& FOnFile;
  std::vector<TLevel> FLevels;
  std::set<std::pair<uint64_t, uint64_t>> FAncestors;  // identities of the levels' directories
};

}  // namespace

void WalkDirectory(const std::u16string& APath, bool ARecursive, const TFileFoundProc& AOnFile) {
  std::u16string Path = APath;
  IncludeTrailingChar(Path, platform::PathRules().Separator);
  TListing Listing;
  std::u16string Error;
  if (!ListDirectory(Path, Listing, Error))
    throw EDirOpenError(u"Cannot open directory \"" + Path + u"\". " + TrimSystemMessage(Error));
  TWalk(std::move(Path), ARecursive, AOnFile).Run(std::move(Listing));
}
