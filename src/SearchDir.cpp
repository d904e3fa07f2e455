// SearchDir: quarrin's walk, the core walk (TreeWalk.h) by quarrin's rules.

#include "SearchDir.h"

#include "Errors.h"
#include "Strg.h"
#include "TreeWalk.h"

namespace {

// Every file, in the system's enumeration order, links followed, and subdirectories that
// cannot be read passed over as if they were empty.
TWalkRules QuarrinRules(bool ARecursive) {
  TWalkRules Rules;
  Rules.Recursive = ARecursive;
  Rules.Order = TWalkOrder::woEnumeration;
  Rules.FollowLinks = true;
  Rules.Unreadable = TUnreadableRule::urPassOver;
  return Rules;
}

}  // namespace

void WalkDirectory(const std::u16string& APath, bool ARecursive, const TFileFoundProc& AOnFile) {
  const std::u16string Path = TopPath(APath, TTopEnd::teSeparator);
  TDirectoryWalk Walk(QuarrinRules(ARecursive),
                      [&AOnFile](const TSharedDirectory& ADirectory, const std::u16string& AShown,
                                 const platform::TSearchRec& AEntry,
                                 bool& AStop) { AOnFile(*ADirectory, AShown, AEntry, AStop); });
  std::u16string Error;
  if (!Walk.Walk(Path, Error))
    throw EDirOpenError(u"Cannot open directory \"" + Path + u"\". " + TrimSystemMessage(Error));
}
