// Helpers for tests that need real files: a scratch directory removed afterwards, and a file
// read whole into its text through the platform's file.

#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "Disk.h"
#include "Platform.h"

/// A fresh directory under the system's temporary directory, removed with the object.
class TScratchDir {
 public:
  TScratchDir() {
    std::random_device Random;
    Path = std::filesystem::temp_directory_path() /
           ("quarrin-test-" + std::to_string(Random()) + std::to_string(Random()));
    std::filesystem::create_directories(Path);
  }
  ~TScratchDir() {
    std::error_code Ignored;
    std::filesystem::remove_all(Path, Ignored);
  }

  /// Writes ABytes to the file AName in the directory and returns its full path.
  std::filesystem::path Write(const std::string& AName, const std::string& ABytes) const {
    std::filesystem::path File = Path / AName;
    std::ofstream(File, std::ios::binary) << ABytes;
    return File;
  }

  std::filesystem::path Path;
};

/// The path as the program's UTF-16 text.
inline std::u16string U16Path(const std::filesystem::path& APath) {
  std::u16string Text;
  for (char C : APath.string())
    Text.push_back(static_cast<unsigned char>(C));
  return Text;
}

/// The whole content of the file AFileName, read as the program reads a file (ReadFileInto
/// through the platform's file, with buffers of its own): decoded from the system code page or
/// the encoding it declares. Raises as ReadFileInto does.
inline std::u16string ReadFileText(const std::u16string& AFileName) {
  platform::TInputFile File;
  TReadBuffers Buffers;
  ReadFileInto(File, AFileName, Buffers);
  return std::move(Buffers.Text);
}
