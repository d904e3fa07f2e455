// TreeWalk: the directory walk of both programs, and the rules that say what it reads.
//
// The walk goes depth first and pre-order over a tree, one directory at a time, and hands on
// each file it reads with the directory it is in, held open, so that whoever reads the file
// later opens it from there by its name, however deep the tree. Its rules (TWalkRules) are a
// plain value: whether it descends, in which order it takes a directory's entries, whether it
// follows links to directories, which extensions it reads, what it leaves out, and what a
// directory that cannot be read does. Whatever the rules, no directory is entered that is
// being walked already: one on the walk's path, or one that holds the top (its parent and so
// on up to the root), which would lead back into the tree and on the way through everything
// else on the disk. Only the top and the innermost directory are held open, each one opened
// from the one before it; the directories on the path are kept on the heap, so that however
// deep the tree the walk needs neither a deep stack nor a copy of the path per level.

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform.h"

/// True for the entries that name the directory itself and its parent.
bool IsNavigation(std::u16string_view AName);

/// True when the name AName has the extension AExt (lower case, without its leading dot, and
/// which may hold dots of its own, as tar.gz does): AName ends in a dot and AExt, in any ASCII
/// letter case. A name that is only the dot and the extension (.pas) has it too.
bool HasExtension(std::u16string_view AName, std::u16string_view AExt);

/// Which ends of a walk's top stay as they are (TopPath).
enum class TTopEnd {
  teSeparator,     ///< the separator alone, and a drive alone (R:)
  teAnyDelimiter,  ///< also '/' and the drive separator wherever they are
};

/// The directory APath as a walk shows it at the start of the paths below it: with the
/// system's separator at its end, unless it ends as AKeep lets it. A drive alone (R:) always
/// stays as it is: it names the drive's current directory. An empty path gets the separator,
/// and so names the root.
std::u16string TopPath(std::u16string_view APath, TTopEnd AKeep);

/// The order in which a walk takes a directory's entries.
enum class TWalkOrder {
  woEnumeration,  ///< as the system enumerates them
  woByName,       ///< by name in the system's order (platform::NameBefore)
};

/// What a walk does with a directory below its top that it cannot read.
enum class TUnreadableRule {
  urPassOver,  ///< passes it over as if it were empty, and says nothing
  urReport,    ///< reports it, with the system's reason, and goes on
};

/// Says whether a walk leaves out the entry AName, whose path below the top is ARelative
/// (names separated by '/', none at the end), a directory when ADirectory.
using TWalkExcludeProc =
    std::function<bool(std::u16string_view AName, std::u16string_view ARelative, bool ADirectory)>;

/// The rules of a walk: what it reads and where it goes.
struct TWalkRules {
  /// Descends into subdirectories.
  bool Recursive = true;
  /// The order of each directory's entries.
  TWalkOrder Order = TWalkOrder::woEnumeration;
  /// Enters links to directories (a directory the walk is in already is never entered).
  bool FollowLinks = true;
  /// The extensions of the files the walk hands on (see HasExtension); every file when unset.
  std::optional<std::vector<std::u16string>> Extensions;
  /// Leaves out the entries it is true for; nothing when unset.
  TWalkExcludeProc Exclude;
  /// Passes over a FIFO, a socket or a device (or a link to one) rather than handing it on.
  bool PassOverSpecialFiles = false;
  /// What a directory below the top that cannot be read does.
  TUnreadableRule Unreadable = TUnreadableRule::urPassOver;

  /// True when ADirectory, an entry that is a directory, is a link the rules do not follow.
  bool PassesOverLink(const platform::TSearchRec& ADirectory) const;
  /// True when the rules read the file AName, as far as its name tells.
  bool WantsFile(std::u16string_view AName) const;
  /// True when the rules leave out AName, at ARelative below the top (see TWalkExcludeProc).
  bool Excludes(std::u16string_view AName, std::u16string_view ARelative, bool ADirectory) const;
};

/// What a walk has passed over, and why.
struct TWalkCounts {
  int64_t Directories = 0;          ///< directories read
  int64_t ExcludedFiles = 0;        ///< files the rules leave out
  int64_t ExcludedDirectories = 0;  ///< directories the rules leave out
  int64_t OtherFiles = 0;           ///< files of other extensions
  int64_t LinksNotFollowed = 0;     ///< links to directories, when the rules do not follow them
  int64_t Loops = 0;                ///< directories being walked already
  int64_t UnreadableDirectories = 0;
  int64_t SpecialFiles = 0;  ///< FIFOs, sockets and devices named like wanted files, never opened
};

/// A directory the walk has open, shared with those that read its files later.
using TSharedDirectory = std::shared_ptr<const platform::TDirectory>;

/// Called for every file the walk hands on: the directory it is in, that directory's path as
/// shown (the top's path and the names below it, ending in the separator), and the file's
/// entry there; setting AStop ends the enumeration of that directory.
using TWalkFileProc =
    std::function<void(const TSharedDirectory& ADirectory, const std::u16string& APath,
                       const platform::TSearchRec& AEntry, bool& AStop)>;
/// Called for every directory below the top that cannot be read, when the rules report them:
/// its path as shown, without a separator at the end, and the system's text.
using TWalkErrorProc =
    std::function<void(const std::u16string& APath, const std::u16string& AReason)>;

/// Walks directory trees by one set of rules, adding up what it passes over across the walks.
class TDirectoryWalk {
 public:
  /// A walk by ARules that calls AOnFile for each file and AOnError for each directory
  /// below a top that cannot be read (only when ARules report them).
  TDirectoryWalk(TWalkRules ARules, TWalkFileProc AOnFile, TWalkErrorProc AOnError = {});

  /// Walks the directory ATop, a path as TopPath makes it, unless the walk was stopped. False,
  /// with the system's text in AError and nothing walked, when ATop cannot be read.
  bool Walk(const std::u16string& ATop, std::u16string& AError);
  /// Ends the walk at the next entry, and every later Walk at once.
  void Stop() { FStopped = true; }
  /// True once Stop was called.
  bool Stopped() const { return FStopped; }
  /// What the walks have passed over so far.
  const TWalkCounts& Counts() const { return FCounts; }
  /// The rules the walk goes by.
  const TWalkRules& Rules() const { return FRules; }

 private:
  // Whether a level's identity has been asked for, and what the answer was.
  enum class TIdState { isNotAsked, isUnknown, isKnown };

  // A directory being walked: its entries, the next one to handle, the lengths of its paths,
  // its own Stop, whether it was reached through an entry that may lead elsewhere (or lies
  // below one), and its identity once asked for.
  struct TLevel {
    std::vector<platform::TSearchRec> Entries;
    size_t Next = 0;
    size_t PathLength = 0;
    size_t RelativeLength = 0;
    bool Stop = false;
    bool BelowLink = false;
    TIdState IdState = TIdState::isNotAsked;
    platform::TDirectoryId Id;
  };

  // Reads the entries of ADirectory into AEntries in the rules' order, navigation entries
  // left out; false, with the system's text in AError, when it cannot be enumerated.
  bool List(const platform::TDirectory& ADirectory, std::vector<platform::TSearchRec>& AEntries,
            std::u16string& AError);
  // Handles the entry AEntry of the innermost level, whose Stop is AStop.
  void Visit(const platform::TSearchRec& AEntry, bool& AStop);
  // Makes the subdirectory AEntry of the innermost level, at FPath, the innermost level;
  // false when it cannot be read or is being walked already.
  bool Enter(const platform::TSearchRec& AEntry);
  // Opens AChild, which could not be opened from the innermost level, by its path FPath when
  // the rules report what cannot be read; false, having counted and reported it, when it
  // cannot be opened so either.
  bool OpenByPath(platform::TDirectory& AChild);
  // Counts the directory at FPath as unreadable, and reports it with AReason when the rules
  // say so.
  void Unreadable(const std::u16string& AReason);
  // Leaves the innermost level and opens the directory of the one above it again.
  void Leave();
  // True when AId is the identity of a level's directory or of one that holds the top.
  bool IsWalked(const platform::TDirectoryId& AId);

  TWalkRules FRules;
  TWalkFileProc FOnFile;
  TWalkErrorProc FOnError;
  TWalkCounts FCounts;
  bool FStopped = false;
  std::u16string FPath;      // the innermost directory as shown, ending in a separator
  std::u16string FRelative;  // the same below the top, names separated by '/' and ending in one
  std::vector<TLevel> FLevels;
  TSharedDirectory FTop;                          // the top level's directory
  TSharedDirectory FCurrent;                      // the innermost level's directory
  std::multiset<platform::TDirectoryId> FOnPath;  // the levels' identities that are known
  std::set<platform::TDirectoryId> FHolders;      // those of the directories above the top
  bool FHoldersAsked = false;
  size_t FAsked = 0;  // the levels above this one have all been asked for their identities
};
