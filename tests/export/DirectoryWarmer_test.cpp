// Tests of the directory warmer: it reads the directories the walk would read, once each, and
// each tree afresh.

#include "DirectoryWarmer.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "../TestFiles.h"
#include "TreeWalk.h"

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

TEST(DirectoryWarmer, ReadsEachDirectoryOnceButNotExcludedOnesOrLinks) {
  TScratchDir Tree;
  for (const char* Name : {"a/b/c", "a/d", "e", "skip/f", "e/skip"})
    std::filesystem::create_directories(Tree.Path / Name);
  std::error_code Error;
  std::filesystem::create_directory_symlink(Tree.Path, Tree.Path / "a" / "up", Error);
  const TExportSettings Settings = ExcludingSkip();
  for (unsigned Threads : {1u, 4u}) {
    TDirectoryWarmer Warmer(Settings, Threads);
    Warmer.Start(WalkTop(U16Path(Tree.Path)));
    // The top, a, a/b, a/b/c, a/d and e; the link back up would read the tree again.
    EXPECT_EQ(Warmer.Wait(), 6u) << Threads << " threads";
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
  TDirectoryWarmer Warmer(Settings, 4);
  Warmer.Start(WalkTop(U16Path(Tree.Path)));
  EXPECT_EQ(Warmer.Wait(), 401u);
  // A second tree, inside the first: its directories are read again, and only they count.
  Warmer.Start(WalkTop(U16Path(Tree.Path / "d7")));
  EXPECT_EQ(Warmer.Wait(), 2u);
}
