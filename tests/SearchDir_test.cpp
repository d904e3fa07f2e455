// Tests of the directory walk.

#include "SearchDir.h"

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Disk.h"
#include "TestFiles.h"

namespace {

std::u16string WithSeparator(const std::filesystem::path& APath) {
  return U16Path(APath) + platform::PathRules().Separator;
}

}  // namespace

TEST(SearchDir, StopEndsOnlyTheDirectoryWhoseCallbackSetIt) {
  TScratchDir Dir;
  std::filesystem::create_directories(Dir.Path / "sub" / "deeper");
  for (const char* Name : {"sub/1.x", "sub/2.x", "sub/3.x", "sub/deeper/d.x"})
    Dir.Write(Name, "");
  // Files are added to the top until one is listed after sub, so that a stop that spread
  // upwards would pass it over.
  auto ListedAfterSub = [&] {
    bool SubSeen = false;
    for (const auto& Entry : std::filesystem::directory_iterator(Dir.Path)) {
      if (Entry.path().filename() == "sub") SubSeen = true;
      if (SubSeen && Entry.is_regular_file()) return true;
    }
    return false;
  };
  int TopFiles = 0;
  while (TopFiles < 100 && !ListedAfterSub())
    Dir.Write(std::string("z").append(std::to_string(TopFiles++)).append(".x"), "");
  ASSERT_TRUE(ListedAfterSub());
  const std::u16string Top = WithSeparator(Dir.Path);
  const std::u16string Sub = WithSeparator(Dir.Path / "sub");

  // The first file met in sub stops sub: its other files and whatever of deeper comes after
  // that file are passed over, while the top goes on with its own entries.
  std::map<std::u16string, int> Calls;
  WalkDirectory(Top, true,
                [&](const platform::TDirectory&, const std::u16string& APath,
                    const platform::TSearchRec&, bool& AStop) {
                  ++Calls[APath];
                  if (APath == Sub) AStop = true;
                });
  EXPECT_EQ(Calls[Top], TopFiles);
  EXPECT_EQ(Calls[Sub], 1);
}

TEST(SearchDir, FilesAreOpenedByTheirPathsAgainOnceAWalkHasEnded) {
  // The walk lets files in the directory it is in be opened from that directory; once it
  // has ended, even by an error from the callback, a file is opened by its own path. (What
  // a walk left behind would point into the walk that has ended: the sanitizer build sees
  // that at once, a plain build when the file is not the one at the path.)
  TScratchDir Dir;
  std::filesystem::create_directories(Dir.Path / "sub");
  Dir.Write("sub/f.x", "'kept'");
  const std::u16string Sub = WithSeparator(Dir.Path / "sub");
  EXPECT_THROW(
      WalkDirectory(Sub, false,
                    [](const platform::TDirectory&, const std::u16string&,
                       const platform::TSearchRec&, bool&) { throw std::runtime_error("stop"); }),
      std::runtime_error);
  std::filesystem::rename(Dir.Path / "sub", Dir.Path / "moved");
  std::filesystem::create_directories(Dir.Path / "sub");
  Dir.Write("sub/f.x", "'new'");
  EXPECT_EQ(ReadFileText(Sub + u"f.x"), u"'new'");
}

TEST(SearchDir, AnEmptyPathIsTheRootDirectory) {
  // A bare name on the command line leaves no directory part; the walk then lists the root.
  std::vector<std::u16string> Paths;
  EXPECT_NO_THROW(WalkDirectory(u"", false,
                                [&](const platform::TDirectory&, const std::u16string& APath,
                                    const platform::TSearchRec&, bool& AStop) {
                                  Paths.push_back(APath);
                                  AStop = true;
                                }));
  for (const std::u16string& Path : Paths)
    EXPECT_EQ(Path, std::u16string(1, platform::PathRules().Separator));
}
