// Tests of the directory warmer: it reads the directories the walk would read, once each, and
// each tree afresh, and notes the large files among those the walk will read.

#include "DirectoryWarmer.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "../TestFiles.h"
#include "ExportWalk.h"

namespace {

TExportSettings ExcludingSkip() {
  TExportSettings Settings;
  TGlob Glob;
  std::string Error;
  EXPECT_TRUE(Glob.Parse(u"skip", platform::PathRules().Separator, Error)) << Error;
  Settings.Excludes.push_back(Glob);
  return Settings;
}

}  // namespace

TEST(DirectoryWarmer, ReadsEachDirectoryOnceButNotExcludedOnes) {
  TScratchDir Tree;
  for (const char* Name : {"a/b/c", "a/d", "e", "skip/f", "e/skip"})
    std::filesystem::create_directories(Tree.Path / Name);
  const TExportSettings Settings = ExcludingSkip();
  for (unsigned Threads : {1u, 4u}) {
    TDirectoryWarmer Warmer(ExportWalkRules(Settings), Threads);
    Warmer.Start(WalkTop(U16Path(Tree.Path)));
    // The top, a, a/b, a/b/c, a/d and e.
    EXPECT_EQ(Warmer.Wait(), 6u) << Threads << " threads";
    Warmer.Stop();
  }
}

TEST(DirectoryWarmer, ReadsThroughLinksOnlyAsTheWalkFollowsThemAndNeverTheTopsHolders) {
  // dir/big.pas and dir/away/b/big.pas are large; dir/tree is walked, and its a holds links
  // to the top itself, to away and to dir, which holds the top.
  TScratchDir Dir;
  const std::filesystem::path Tree = Dir.Path / "tree";
  std::filesystem::create_directories(Tree / "a");
  std::filesystem::create_directories(Dir.Path / "away" / "b");
  constexpr auto kLarge = static_cast<std::uintmax_t>(TDirectoryWarmer::kLargeFile);
  for (const char* Name : {"big.pas", "away/b/big.pas", "tree/big.pas"}) {
    std::ofstream(Dir.Path / Name).close();
    std::filesystem::resize_file(Dir.Path / Name, kLarge);
  }
  std::error_code Error;
  std::filesystem::create_directory_symlink(Tree, Tree / "a" / "top", Error);
  if (!Error)
    std::filesystem::create_directory_symlink(Dir.Path / "away", Tree / "a" / "there", Error);
  if (!Error) std::filesystem::create_directory_symlink(Dir.Path, Tree / "a" / "up", Error);
  if (Error) GTEST_SKIP() << "no link to a directory can be made here: " << Error.message();
  const std::u16string Top = WalkTop(U16Path(Tree));
  const std::u16string A = Top + u"a" + platform::PathRules().Separator;
  // A path below a, names separated by '/', as the walk shows it.
  const auto Shown = [&](std::u16string ARelative) {
    std::replace(ARelative.begin(), ARelative.end(), u'/', platform::PathRules().Separator);
    return A + ARelative;
  };
  TExportSettings Settings;
  Settings.Extensions = {u"pas"};
  for (bool Follow : {false, true}) {
    Settings.Follow = Follow;
    TDirectoryWarmer Warmer(ExportWalkRules(Settings), 2);
    Warmer.Start(Top);
    const size_t Read = Warmer.Wait();
    if (!Follow) {
      EXPECT_EQ(Read, 2u);  // the top and a
    }
    EXPECT_TRUE(Warmer.IsLarge(Top + u"big.pas"));
    EXPECT_EQ(Warmer.IsLarge(Shown(u"there/b/big.pas")), Follow) << "follow " << Follow;
    // The top, read already, is not read again by another path; its holder is never read.
    EXPECT_FALSE(Warmer.IsLarge(Shown(u"top/big.pas"))) << "follow " << Follow;
    EXPECT_FALSE(Warmer.IsLarge(Shown(u"up/big.pas"))) << "follow " << Follow;
    Warmer.Stop();
  }
}

TEST(DirectoryWarmer, EachTreeStartsAfresh) {
  TScratchDir Tree;
  for (int I = 0; I < 200; ++I) {
    std::filesystem::path Directory = Tree.Path / "d";
    Directory += std::to_string(I);
    std::filesystem::create_directories(Directory / "x");
  }
  const TExportSettings Settings;
  TDirectoryWarmer Warmer(ExportWalkRules(Settings), 4);
  Warmer.Start(WalkTop(U16Path(Tree.Path)));
  EXPECT_EQ(Warmer.Wait(), 401u);
  // A second tree, inside the first: its directories are read again, and only they count.
  Warmer.Start(WalkTop(U16Path(Tree.Path / "d7")));
  EXPECT_EQ(Warmer.Wait(), 2u);
}

TEST(DirectoryWarmer, NotesTheLargeFilesThatTheWalkWillRead) {
  TScratchDir Tree;
  std::filesystem::create_directories(Tree.Path / "a");
  std::filesystem::create_directories(Tree.Path / "skip");
  const auto MakeFile = [&](const char* AName, std::uintmax_t ASize) {
    std::ofstream(Tree.Path / AName).close();
    std::filesystem::resize_file(Tree.Path / AName, ASize);
  };
  constexpr auto kLarge = static_cast<std::uintmax_t>(TDirectoryWarmer::kLargeFile);
  MakeFile("a/big.pas", kLarge);
  MakeFile("a/small.pas", kLarge - 1);
  MakeFile("a/big.txt", kLarge);  // an extension the walk does not read
  MakeFile("skip/big.pas", kLarge);
  std::filesystem::create_directories(Tree.Path / "a" / "dir.pas");
  TExportSettings Settings = ExcludingSkip();
  Settings.Extensions = {u"pas"};
  TDirectoryWarmer Warmer(ExportWalkRules(Settings), 2);
  const std::u16string Top = WalkTop(U16Path(Tree.Path));
  const std::u16string A = Top + u"a" + platform::PathRules().Separator;
  Warmer.Start(Top);
  Warmer.Wait();
  EXPECT_TRUE(Warmer.IsLarge(A + u"big.pas"));
  EXPECT_FALSE(Warmer.IsLarge(A + u"small.pas"));
  EXPECT_FALSE(Warmer.IsLarge(A + u"big.txt"));
  EXPECT_FALSE(Warmer.IsLarge(A + u"dir.pas"));
  EXPECT_FALSE(Warmer.IsLarge(Top + u"skip" + platform::PathRules().Separator + u"big.pas"));
  // Another tree starts with no file noted.
  Warmer.Start(Top + u"skip" + platform::PathRules().Separator);
  Warmer.Wait();
  EXPECT_FALSE(Warmer.IsLarge(A + u"big.pas"));
}
