// Tests of the directory walk.

#include "SearchDir.h"

#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "Disk.h"
#include "Errors.h"
#include "TestFiles.h"
#include "Utf8.h"

namespace {

std::u16string WithSeparator(const std::filesystem::path& APath) {
  return U16Path(APath) + platform::PathRules().Separator;
}

// The bytes the system stores for the name AName, as platform::NameBytes gives them.
std::string StoredName(const std::filesystem::path& AName) {
#ifdef _WIN32
  return platform::NameBytes(AName.u16string());
#else
  return AName.string();
#endif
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

TEST(SearchDir, FilesAreOpenedFromTheWalksDirectoryByTheNameFound) {
  // The name the program shows is no path to the file: the file is found from the directory
  // the walk has open, and the shown name is what an error names.
  TScratchDir Dir;
  std::filesystem::create_directories(Dir.Path / "sub");
  Dir.Write("sub/f.x", "'found'");
  std::vector<std::u16string> Texts;
  std::u16string Error;
  WalkDirectory(WithSeparator(Dir.Path), true,
                [&](const platform::TDirectory& ADirectory, const std::u16string&,
                    const platform::TSearchRec& AEntry, bool&) {
                  TReadBuffers Buffers;
                  ReadFileInto(ADirectory, AEntry.Name, u"shown.x", Buffers);
                  Texts.push_back(Buffers.Text);
                  try {
                    ReadFileInto(ADirectory, u"gone.x", u"shown-gone.x", Buffers);
                  } catch (const EFOpenError& E) {
                    Error = E.Message();
                  }
                });
  EXPECT_EQ(Texts, std::vector<std::u16string>{u"'found'"});
  EXPECT_TRUE(Error.starts_with(u"Cannot open file \"shown-gone.x\". "))
      << EncodeUtf8(Error, false);
}

TEST(SearchDir, AnEmptyPathIsTheRootDirectory) {
  // A bare name on the command line leaves no directory part; the walk then lists the root,
  // which no test can fill: its files are those the system lists there, and without one the
  // walk has nothing to show.
  const std::u16string Root(1, platform::PathRules().Separator);
  std::set<std::string> Expected;
  std::error_code Error;
  const std::filesystem::path RootPath(std::string(1, static_cast<char>(Root[0])));
  for (const auto& Entry : std::filesystem::directory_iterator(RootPath, Error))
    if (!Entry.is_directory(Error)) Expected.insert(StoredName(Entry.path().filename()));
  if (Expected.empty()) GTEST_SKIP() << "the root directory holds no file to walk";
  std::set<std::string> Found;
  std::vector<std::u16string> Paths;
  EXPECT_NO_THROW(WalkDirectory(u"", false,
                                [&](const platform::TDirectory&, const std::u16string& APath,
                                    const platform::TSearchRec& AEntry, bool&) {
                                  Paths.push_back(APath);
                                  Found.insert(platform::NameBytes(AEntry.Name));
                                }));
  EXPECT_EQ(Found, Expected);
  EXPECT_EQ(Paths, std::vector<std::u16string>(Paths.size(), Root));
}
