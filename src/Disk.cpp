// Disk: the executable's directory and the whole text of a file, read and decoded a piece at a
// time.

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

std::u16string ReadFileText(const std::u16string& AFileName) {
  platform::TInputFile File;
  TReadBuffers Buffers;
  ReadFileInto(File, AFileName, Buffers);
  return std::move(Buffers.Text);
}

void ReadFileInto(const std::u16string& AFileName, TReadBuffers& ABuffers) {
  platform::TInputFile File;
  ReadFileInto(File, AFileName, ABuffers);
}
