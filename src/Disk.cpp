// Disk: the executable's directory, and a file read and decoded a piece at a time through the
// platform's file, by its path or from the directory the walk holds open.

#include "Disk.h"

std::u16string DirectoryOfExecutable(const std::u16string& AExecutablePath,
                                     const TPathRules& ARules) {
  std::u16string Dir = ExtractFilePath(AExecutablePath, ARules);
  IncludeTrailingChar(Dir, ARules.Separator);
  return Dir;
}

std::u16string ProgramDir() {
  return DirectoryOfExecutable(platform::ExecutablePath(), platform::PathRules());
}

void ReadFileInto(const std::u16string& AFileName, TReadBuffers& ABuffers) {
  platform::TInputFile File;
  ReadFileInto(File, AFileName, ABuffers);
}

namespace {

// The platform's file, opened from a directory by its name there whatever name it is read
// under.
class TFileInDirectory {
 public:
  TFileInDirectory(const platform::TDirectory& ADirectory, const std::u16string& AName)
      : FDirectory(ADirectory), FName(AName) {}
  bool Open(const std::u16string&, std::u16string& AError) {
    return FFile.Open(FDirectory, FName, AError);
  }
  int64_t Size() { return FFile.Size(); }
  int64_t Read(char* ABuffer, size_t ALength) { return FFile.Read(ABuffer, ALength); }

 private:
  const platform::TDirectory& FDirectory;
  const std::u16string& FName;
  platform::TInputFile FFile;
};

}  // namespace

void ReadFileInto(const platform::TDirectory& ADirectory, const std::u16string& AName,
                  const std::u16string& AFileName, TReadBuffers& ABuffers) {
  TFileInDirectory File(ADirectory, AName);
  ReadFileInto(File, AFileName, ABuffers);
}
