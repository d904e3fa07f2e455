#include "Disk.h"

#include <memory>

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

  // Left uninitialised: every byte of it is overwritten by the read, so filling it first would
  // only be one more pass over the whole file.
  const size_t Size = static_cast<size_t>(File.Size());
  std::unique_ptr<char[]> Bytes(new char[Size]);
  size_t Filled = 0;
  while (Filled < Size) {
    int64_t Got = File.Read(Bytes.get() + Filled, Size - Filled);
    if (Got <= 0) throw EReadError();
    Filled += static_cast<size_t>(Got);
  }

  std::u16string Text;
  platform::AppendDecodedText(std::string_view(Bytes.get(), Size), Text);
  return Text;
}
