// Tests of what the export's walk hands on: what it passes over unopened, and the files that
// an earlier PATH of the run reached.

#include "ExportWalk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../TestFiles.h"

namespace {

// A walk by ASettings that gathers the paths of the files it hands on.
struct TGatheringWalk {
  explicit TGatheringWalk(const TExportSettings& ASettings)
      : Walk(
            ASettings,
            [this](const TSharedDirectory&, const std::u16string&, const std::u16string& APath) {
              Files.push_back(APath);
            },
            [](const std::u16string&, const std::u16string&) {}) {}

  std::vector<std::u16string> Files;
  TTreeWalk Walk;
};

TExportSettings PasSettings(size_t APaths) {
  TExportSettings Settings;
  Settings.Extensions = {u"pas"};
  Settings.Paths.resize(APaths);
  return Settings;
}

}  // namespace

TEST(ExportWalkTest, ALinkToADeviceIsPassedOverAndCountedWhileADanglingLinkIsAFile) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows lists no devices";
#else
  TScratchDir Dir;
  Dir.Write("a.pas", "'a'");
  std::filesystem::create_symlink("/dev/null", Dir.Path / "null.pas");
  std::filesystem::create_symlink(Dir.Path / "nowhere", Dir.Path / "gone.pas");
  std::filesystem::create_symlink("/dev/null", Dir.Path / "null.txt");
  const TExportSettings Settings = PasSettings(1);
  TGatheringWalk Walk(Settings);
  Walk.Walk.Walk(U16Path(Dir.Path));
  const std::u16string Top = WalkTop(U16Path(Dir.Path));
  EXPECT_EQ(Walk.Files, (std::vector<std::u16string>{Top + u"a.pas", Top + u"gone.pas"}));
  EXPECT_EQ(Walk.Walk.Counts().SpecialFiles, 1);
  EXPECT_EQ(Walk.Walk.Counts().OtherFiles, 1);
#endif
}

TEST(ExportWalkTest, AFileAnEarlierPathReachedIsPassedOverButTwiceInOnePathIsReadTwice) {
  TScratchDir Dir;
  Dir.Write("a.pas", "'a'");
  std::filesystem::create_directory(Dir.Path / "sub");
  Dir.Write("sub/s.pas", "'s'");
  std::filesystem::create_hard_link(Dir.Path / "a.pas", Dir.Path / "b.pas");
  const std::u16string Top = WalkTop(U16Path(Dir.Path));
  const std::u16string SubFile = U16Path(Dir.Path / "sub" / "s.pas");

  const TExportSettings Two = PasSettings(2);
  TGatheringWalk Walk(Two);
  EXPECT_FALSE(Walk.Walk.ReachedBefore(SubFile));
  Walk.Walk.Walk(U16Path(Dir.Path));
  // The hard link is the same file as a.pas, met twice in one PATH.
  EXPECT_EQ(Walk.Files, (std::vector<std::u16string>{Top + u"a.pas", Top + u"b.pas"}));
  EXPECT_TRUE(Walk.Walk.ReachedBefore(U16Path(Dir.Path / "a.pas")));
  EXPECT_TRUE(Walk.Walk.ReachedBefore(SubFile));
  Walk.Files.clear();
  Walk.Walk.Walk(U16Path(Dir.Path));
  EXPECT_TRUE(Walk.Files.empty());

  // With one PATH nothing is asked: the same calls read every file again.
  const TExportSettings One = PasSettings(1);
  TGatheringWalk Alone(One);
  Alone.Walk.Walk(U16Path(Dir.Path));
  Alone.Walk.Walk(U16Path(Dir.Path));
  EXPECT_EQ(Alone.Files.size(), 6U);
  EXPECT_FALSE(Alone.Walk.ReachedBefore(SubFile));
}
