// Tests of the core directory walk on small trees made for each test, and of the extension
// rule that both programs read files by.

#include "TreeWalk.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "TestFiles.h"
#include "Utf8.h"

namespace {

// ARelative (names separated by '/') with the system's separator.
std::u16string Below(std::u16string ARelative) {
  std::replace(ARelative.begin(), ARelative.end(), u'/', platform::PathRules().Separator);
  return ARelative;
}

// What a walk of a tree gave: the files it handed on, by their paths below the top, and the
// directories it reported with their reasons.
struct TWalked {
  std::vector<std::u16string> Files;
  std::vector<std::u16string> Reported;
  std::vector<std::u16string> Reasons;
  TWalkCounts Counts;
};

// Walks the tree at ATop by ARules. A walk that hands on more than kMostFiles files is stopped
// there, so that one that loops ends with too many files rather than never.
TWalked WalkTree(const std::filesystem::path& ATop, const TWalkRules& ARules) {
  constexpr size_t kMostFiles = 100;
  const std::u16string Top = TopPath(U16Path(ATop), TTopEnd::teSeparator);
  TWalked Walked;
  TDirectoryWalk* Running = nullptr;
  TDirectoryWalk Walk(
      ARules,
      [&](const TSharedDirectory&, const std::u16string& APath, const platform::TSearchRec& AEntry,
          bool&) {
        Walked.Files.push_back(APath.substr(Top.size()) + AEntry.Name);
        if (Walked.Files.size() > kMostFiles) Running->Stop();
      },
      [&](const std::u16string& APath, const std::u16string& AReason) {
        Walked.Reported.push_back(APath);
        Walked.Reasons.push_back(AReason);
      });
  Running = &Walk;
  std::u16string Error;
  EXPECT_TRUE(Walk.Walk(Top, Error)) << EncodeUtf8(Error, false);
  Walked.Counts = Walk.Counts();
  return Walked;
}

// Makes a link at ALink to the directory ATarget; false, with a note, where the system or the
// process's rights allow none.
bool MakeDirectoryLink(const std::filesystem::path& ATarget, const std::filesystem::path& ALink,
                       std::string& AWhy) {
  std::error_code Error;
  std::filesystem::create_directory_symlink(ATarget, ALink, Error);
  AWhy = "no link to a directory can be made here: " + Error.message();
  return !Error;
}

std::vector<std::u16string> Sorted(std::vector<std::u16string> ANames) {
  std::sort(ANames.begin(), ANames.end(), [](const std::u16string& A, const std::u16string& B) {
    return platform::NameBefore(A, B);
  });
  return ANames;
}

}  // namespace

TEST(DirectoryWalk, EntriesComeByNameOrInTheSystemsEnumerationOrder) {
  TScratchDir Tree;
  // Names are added until the system enumerates them out of their order by name, so that a
  // walk that sorted them, or did not, would show it.
  std::vector<std::u16string> Listed;
  for (int I = 0; I < 100 && (Listed.size() < 2 || Listed == Sorted(Listed)); ++I) {
    Tree.Write(std::string("f").append(std::to_string(I * 7919 % 1000)).append(".x"), "");
    Listed.clear();
    for (const auto& Entry : std::filesystem::directory_iterator(Tree.Path))
      Listed.push_back(U16Path(Entry.path().filename()));
  }
  if (Listed == Sorted(Listed)) GTEST_SKIP() << "the system enumerates this directory by name";
  TWalkRules Rules;
  Rules.Order = TWalkOrder::woEnumeration;
  EXPECT_EQ(WalkTree(Tree.Path, Rules).Files, Listed);
  Rules.Order = TWalkOrder::woByName;
  EXPECT_EQ(WalkTree(Tree.Path, Rules).Files, Sorted(Listed));
}

TEST(DirectoryWalk, ARecursiveWalkTakesEachSubdirectoryAtItsPlaceAndAFlatOneNone) {
  TScratchDir Tree;
  std::filesystem::create_directories(Tree.Path / "a" / "b");
  std::filesystem::create_directories(Tree.Path / "c");
  for (const char* Name : {"0.x", "a/1.x", "a/b/2.x", "a/3.x", "b.x", "c/4.x"})
    Tree.Write(Name, "");
  TWalkRules Rules;
  Rules.Order = TWalkOrder::woByName;
  Rules.Recursive = true;
  TWalked Walked = WalkTree(Tree.Path, Rules);
  EXPECT_EQ(Walked.Files,
            (std::vector<std::u16string>{u"0.x", Below(u"a/1.x"), Below(u"a/3.x"),
                                         Below(u"a/b/2.x"), u"b.x", Below(u"c/4.x")}));
  EXPECT_EQ(Walked.Counts.Directories, 4);
  Rules.Recursive = false;
  Walked = WalkTree(Tree.Path, Rules);
  EXPECT_EQ(Walked.Files, (std::vector<std::u16string>{u"0.x", u"b.x"}));
  EXPECT_EQ(Walked.Counts.Directories, 1);
}

TEST(DirectoryWalk, ALinkBackUpTheTreeIsNotFollowedForever) {
  TScratchDir Tree;
  std::filesystem::create_directories(Tree.Path / "a" / "b");
  Tree.Write("a/1.x", "");
  Tree.Write("a/b/2.x", "");
  std::string Why;
  if (!MakeDirectoryLink(Tree.Path / "a", Tree.Path / "a" / "b" / "up", Why)) GTEST_SKIP() << Why;
  TWalkRules Rules;
  Rules.Order = TWalkOrder::woByName;
  Rules.FollowLinks = true;
  const TWalked Walked = WalkTree(Tree.Path, Rules);
  EXPECT_EQ(Walked.Files, (std::vector<std::u16string>{Below(u"a/1.x"), Below(u"a/b/2.x")}));
  EXPECT_EQ(Walked.Counts.Loops, 1);
}

TEST(DirectoryWalk, ALinkIsFollowedOnlyWhenTheRulesSaySo) {
  TScratchDir Dir;
  std::filesystem::create_directories(Dir.Path / "tree");
  std::filesystem::create_directories(Dir.Path / "away");
  Dir.Write("tree/1.x", "");
  Dir.Write("away/2.x", "");
  std::string Why;
  if (!MakeDirectoryLink(Dir.Path / "away", Dir.Path / "tree" / "there", Why)) GTEST_SKIP() << Why;
  TWalkRules Rules;
  Rules.Order = TWalkOrder::woByName;
  Rules.FollowLinks = true;
  TWalked Walked = WalkTree(Dir.Path / "tree", Rules);
  EXPECT_EQ(Walked.Files, (std::vector<std::u16string>{u"1.x", Below(u"there/2.x")}));
  EXPECT_EQ(Walked.Counts.LinksNotFollowed, 0);
  Rules.FollowLinks = false;
  Walked = WalkTree(Dir.Path / "tree", Rules);
  EXPECT_EQ(Walked.Files, (std::vector<std::u16string>{u"1.x"}));
  EXPECT_EQ(Walked.Counts.LinksNotFollowed, 1);
}

TEST(DirectoryWalk, ALinkToADirectoryThatHoldsTheTopIsNotEntered) {
  TScratchDir Dir;
  std::filesystem::create_directories(Dir.Path / "tree" / "a");
  Dir.Write("outside.x", "");
  Dir.Write("tree/a/1.x", "");
  std::string Why;
  if (!MakeDirectoryLink(Dir.Path, Dir.Path / "tree" / "a" / "out", Why)) GTEST_SKIP() << Why;
  TWalkRules Rules;
  Rules.Order = TWalkOrder::woByName;
  Rules.FollowLinks = true;
  const TWalked Walked = WalkTree(Dir.Path / "tree", Rules);
  EXPECT_EQ(Walked.Files, (std::vector<std::u16string>{Below(u"a/1.x")}));
  EXPECT_EQ(Walked.Counts.Loops, 1);
}

TEST(DirectoryWalk, AnUnreadableDirectoryIsReportedOrNotAndPassedOver) {
  TScratchDir Tree;
  std::filesystem::create_directories(Tree.Path / "locked");
  std::filesystem::create_directories(Tree.Path / "z");
  Tree.Write("a.x", "");
  Tree.Write("locked/l.x", "");
  Tree.Write("z/z.x", "");
  const std::filesystem::path Locked = Tree.Path / "locked";
  std::filesystem::permissions(Locked, std::filesystem::perms::none);
  // The rights come back before the scratch directory is removed.
  struct TUnlock {
    std::filesystem::path Path;
    ~TUnlock() {
      std::error_code Ignored;
      std::filesystem::permissions(Path, std::filesystem::perms::owner_all, Ignored);
    }
  } Unlock{Locked};
  std::error_code Error;
  std::filesystem::directory_iterator Probe(Locked, Error);
  if (!Error) GTEST_SKIP() << "permissions do not keep this process from reading a directory";

  TWalkRules Rules;
  Rules.Order = TWalkOrder::woByName;
  Rules.Unreadable = TUnreadableRule::urReport;
  TWalked Walked = WalkTree(Tree.Path, Rules);
  const std::vector<std::u16string> Readable = {u"a.x", Below(u"z/z.x")};
  EXPECT_EQ(Walked.Files, Readable);
  EXPECT_EQ(Walked.Reported, std::vector<std::u16string>{U16Path(Locked)});
  ASSERT_EQ(Walked.Reasons.size(), 1u);
  EXPECT_FALSE(Walked.Reasons[0].empty());
  EXPECT_EQ(Walked.Counts.UnreadableDirectories, 1);

  Rules.Unreadable = TUnreadableRule::urPassOver;
  Walked = WalkTree(Tree.Path, Rules);
  EXPECT_EQ(Walked.Files, Readable);
  EXPECT_TRUE(Walked.Reported.empty());
  EXPECT_EQ(Walked.Counts.UnreadableDirectories, 1);
}

TEST(DirectoryWalk, ATopThatCannotBeReadIsAFailureWithTheSystemsReason) {
  TScratchDir Dir;
  bool Called = false;
  TDirectoryWalk Walk(
      TWalkRules{},
      [&](const TSharedDirectory&, const std::u16string&, const platform::TSearchRec&, bool&) {
        Called = true;
      },
      [&](const std::u16string&, const std::u16string&) { Called = true; });
  std::u16string Error;
  EXPECT_FALSE(Walk.Walk(TopPath(U16Path(Dir.Path / "missing"), TTopEnd::teSeparator), Error));
  EXPECT_FALSE(Error.empty());
  EXPECT_FALSE(Called);
  EXPECT_EQ(Walk.Counts().UnreadableDirectories, 1);
}

TEST(DirectoryWalk, TheRulesLeaveOutWhatTheyExcludeAndFilesOfOtherExtensions) {
  TScratchDir Tree;
  std::filesystem::create_directories(Tree.Path / "a" / "skip");
  for (const char* Name : {"a/skip/1.pas", "a/2.pas", "a/3.PAS", "a/4.txt", "skip.pas"})
    Tree.Write(Name, "");
  TWalkRules Rules;
  Rules.Order = TWalkOrder::woByName;
  Rules.Extensions = std::vector<std::u16string>{u"pas"};
  // Each is named by its path below the top: the directory a/skip, and the file a/2.pas.
  Rules.Exclude = [](std::u16string_view, std::u16string_view ARelative, bool ADirectory) {
    return ADirectory ? ARelative == u"a/skip" : ARelative == u"a/2.pas";
  };
  const TWalked Walked = WalkTree(Tree.Path, Rules);
  EXPECT_EQ(Walked.Files, (std::vector<std::u16string>{Below(u"a/3.PAS"), u"skip.pas"}));
  EXPECT_EQ(Walked.Counts.ExcludedDirectories, 1);
  EXPECT_EQ(Walked.Counts.ExcludedFiles, 1);
  EXPECT_EQ(Walked.Counts.OtherFiles, 1);
  // Without extensions every file is handed on; with an empty list, none.
  Rules.Exclude = nullptr;
  Rules.Extensions.reset();
  EXPECT_EQ(WalkTree(Tree.Path, Rules).Files.size(), 5u);
  Rules.Extensions.emplace();
  EXPECT_TRUE(WalkTree(Tree.Path, Rules).Files.empty());
}

TEST(DirectoryWalk, ADeviceIsPassedOverOnlyWhenTheRulesSaySo) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows lists no devices";
#else
  TScratchDir Tree;
  Tree.Write("a.x", "");
  std::filesystem::create_symlink("/dev/null", Tree.Path / "null.x");
  TWalkRules Rules;
  Rules.Order = TWalkOrder::woByName;
  Rules.PassOverSpecialFiles = false;
  EXPECT_EQ(WalkTree(Tree.Path, Rules).Files, (std::vector<std::u16string>{u"a.x", u"null.x"}));
  Rules.PassOverSpecialFiles = true;
  const TWalked Walked = WalkTree(Tree.Path, Rules);
  EXPECT_EQ(Walked.Files, std::vector<std::u16string>{u"a.x"});
  EXPECT_EQ(Walked.Counts.SpecialFiles, 1);
#endif
}

TEST(DirectoryWalk, StopEndsTheWalkAndEveryLaterOne) {
  TScratchDir Tree;
  std::filesystem::create_directories(Tree.Path / "a");
  for (const char* Name : {"a/1.x", "a/2.x", "b.x"})
    Tree.Write(Name, "");
  TWalkRules Rules;
  Rules.Order = TWalkOrder::woByName;
  int Files = 0;
  TDirectoryWalk* Running = nullptr;
  TDirectoryWalk Walk(Rules, [&](const TSharedDirectory&, const std::u16string&,
                                 const platform::TSearchRec&, bool&) {
    ++Files;
    Running->Stop();
  });
  Running = &Walk;
  std::u16string Error;
  const std::u16string Top = TopPath(U16Path(Tree.Path), TTopEnd::teSeparator);
  EXPECT_TRUE(Walk.Walk(Top, Error));
  EXPECT_TRUE(Walk.Walk(Top, Error));
  EXPECT_EQ(Files, 1);
  // The top and a, where the first file is: the later walk reads no directory.
  EXPECT_EQ(Walk.Counts().Directories, 2);
}

TEST(DirectoryWalk, TheTopEndsInTheSeparatorUnlessItEndsSoAlready) {
  const char16_t Sep = platform::PathRules().Separator;
  const std::u16string Dir = u"dir";
  for (TTopEnd Keep : {TTopEnd::teSeparator, TTopEnd::teAnyDelimiter}) {
    EXPECT_EQ(TopPath(u"", Keep), std::u16string(1, Sep));
    EXPECT_EQ(TopPath(Dir, Keep), Dir + Sep);
    EXPECT_EQ(TopPath(Dir + Sep, Keep), Dir + Sep);
  }
  if (platform::PathRules().DriveSeparator == 0) return;
  // A drive alone is its current directory; another path that ends in a colon or a slash is
  // ended only for those who take every delimiter as an end.
  for (TTopEnd Keep : {TTopEnd::teSeparator, TTopEnd::teAnyDelimiter})
    EXPECT_EQ(TopPath(u"R:", Keep), u"R:");
  EXPECT_EQ(TopPath(u"\\\\?\\R:", TTopEnd::teSeparator), u"\\\\?\\R:\\");
  EXPECT_EQ(TopPath(u"\\\\?\\R:", TTopEnd::teAnyDelimiter), u"\\\\?\\R:");
  EXPECT_EQ(TopPath(u"R:/a/", TTopEnd::teSeparator), u"R:/a/\\");
  EXPECT_EQ(TopPath(u"R:/a/", TTopEnd::teAnyDelimiter), u"R:/a/");
}

TEST(FileExtension, ANameHasAnExtensionWhenItEndsInADotAndTheExtensionInAnyCase) {
  struct TCase {
    std::u16string_view Name;
    std::u16string_view Ext;
    bool Expected;
  };
  const TCase Cases[] = {
      {u"a.pas", u"pas", true},
      {u"A.PAS", u"pas", true},
      {u"a.Pas", u"pas", true},
      {u".pas", u"pas", true},  // a name that is only the dot and the extension
      {u"pas", u"pas", false},  // no dot
      {u"apas", u"pas", false},
      {u"a.pass", u"pas", false},
      {u"a.pa", u"pas", false},
      {u"a.pas.bak", u"pas", false},
      {u"noext", u"pas", false},
      {u"a.tar.gz", u"tar.gz", true},  // an extension of its own dots
      {u"a.TAR.Gz", u"tar.gz", true},
      {u".tar.gz", u"tar.gz", true},
      {u"tar.gz", u"tar.gz", false},
      {u"a.gz", u"tar.gz", false},
      {u"a.tar.gz", u"gz", true},
      {u"a.", u"", true},  // the empty extension: a name that ends in a dot
      {u"a", u"", false},
      {u"a.P\u00C4S", u"p\u00E4s", false},  // only ASCII letters fold
      {u"a.p\u00E4s", u"p\u00E4s", true},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(HasExtension(C.Name, C.Ext), C.Expected)
        << EncodeUtf8(std::u16string(C.Name), false) << " / "
        << EncodeUtf8(std::u16string(C.Ext), false);
}
