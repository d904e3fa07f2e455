// Disk: the two file-system helpers of the program.
//
// ProgramDir names the directory of the running executable; ReadFileText reads
// a whole file, locked against other users while it is read, as text.

#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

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

/// Storage for reading files one after another: the bytes of the file read last and room for
/// its decoded text. Reused from file to file, so that a run of many files allocates (and the
/// system zero-fills fresh pages) only when a file is larger than every one before it.
class TReadBuffers {
 public:
  /// Room for at least ASize bytes, keeping what is there when it is already large enough;
  /// the bytes are left uninitialised, as every one of them is overwritten by the read.
  char* Bytes(size_t ASize) {
    if (ASize > FCapacity) {
      FBytes.reset(new char[ASize]);
      FCapacity = ASize;
    }
    return FBytes.get();
  }
  /// The decoded text of the file read last; its storage may be exchanged for another's.
  std::u16string Text;

 private:
  std::unique_ptr<char[]> FBytes;
  size_t FCapacity = 0;
};

/// Reads the file AFileName through AFile, an unopened file with the Open, Size and Read of
/// platform::TInputFile (the program passes the platform's file, tests a double that fails on
/// cue), and leaves its whole content, decoded from the system code page, in ABuffers.Text.
/// Raises as ReadFileText does.
template <class TFile>
void ReadFileInto(TFile& AFile, const std::u16string& AFileName, TReadBuffers& ABuffers) {
  std::u16string Error;
  if (!AFile.Open(AFileName, Error))
    throw EFOpenError(u"Cannot open file \"" + AFileName + u"\". " + TrimSystemMessage(Error));

  const size_t Size = static_cast<size_t>(AFile.Size());
  char* Bytes = ABuffers.Bytes(Size);
  size_t Filled = 0;
  while (Filled < Size) {
    int64_t Got = AFile.Read(Bytes + Filled, Size - Filled);
    if (Got <= 0) throw EReadError();
    Filled += static_cast<size_t>(Got);
  }

  ABuffers.Text.clear();  // keeps its storage
  platform::AppendDecodedText(std::string_view(Bytes, Size), ABuffers.Text);
}

/// ReadFileInto through the platform's file.
void ReadFileInto(const std::u16string& AFileName, TReadBuffers& ABuffers);

/// ReadFileText through AFile, as ReadFileInto reads it, with buffers of its own.
template <class TFile>
std::u16string ReadFileTextFrom(TFile& AFile, const std::u16string& AFileName) {
  TReadBuffers Buffers;
  ReadFileInto(AFile, AFileName, Buffers);
  return std::move(Buffers.Text);
}
