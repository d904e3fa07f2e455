// Disk: the two file-system helpers of the program.
//
// ProgramDir names the directory of the running executable; ReadFileText reads
// a whole file, locked against other users while it is read, as text.

#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Errors.h"
#include "Platform.h"
#include "Strg.h"

/// The directory that holds the running executable, ending in the path separator.
std::u16string ProgramDir();

/// The directory part of AExecutablePath under ARules, ending in the separator.
std::u16string DirectoryOfExecutable(const std::u16string& AExecutablePath,
                                     const TPathRules& ARules);

/// The whole content of the file AFileName decoded from the system code page.
/// Raises EFOpenError when it cannot be opened, EReadError when it yields fewer bytes
/// than its size.
std::u16string ReadFileText(const std::u16string& AFileName);

/// ReadFileText through AFile, an unopened file with the Open, Size and Read of
/// platform::TInputFile: the program passes the platform's file, tests a double that fails
/// on cue.
template <class TFile>
std::u16string ReadFileTextFrom(TFile& AFile, const std::u16string& AFileName) {
  std::u16string Error;
  if (!AFile.Open(AFileName, Error))
    throw EFOpenError(u"Cannot open file \"" + AFileName + u"\". " + TrimSystemMessage(Error));

  // Left uninitialised: every byte of it is overwritten by the read, so filling it first would
  // only be one more pass over the whole file.
  const size_t Size = static_cast<size_t>(AFile.Size());
  std::unique_ptr<char[]> Bytes(new char[Size]);
  size_t Filled = 0;
  while (Filled < Size) {
    int64_t Got = AFile.Read(Bytes.get() + Filled, Size - Filled);
    if (Got <= 0) throw EReadError();
    Filled += static_cast<size_t>(Got);
  }

  std::u16string Text;
  platform::AppendDecodedText(std::string_view(Bytes.get(), Size), Text);
  return Text;
}
