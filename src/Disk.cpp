#include "Disk.h"

#include "Errors.h"
#include "Platform.h"
#include "Strg.h"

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
  std::u16string Error;
  if (!File.Open(AFileName, Error))
    throw EFOpenError(u"Cannot open file \"" + AFileName + u"\". " + TrimSystemMessage(Error));

  std::string Bytes(static_cast<size_t>(File.Size()), '\0');
  size_t Filled = 0;
  while (Filled < Bytes.size()) {
    int64_t Got = File.Read(Bytes.data() + Filled, Bytes.size() - Filled);
    if (Got <= 0) throw EReadError();
    Filled += static_cast<size_t>(Got);
  }

  std::u16string Text;
  platform::AppendDecodedText(Bytes, Text);
  return Text;
}
