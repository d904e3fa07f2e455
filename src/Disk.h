// Disk: the two file-system helpers of the program.
//
// ProgramDir names the directory of the running executable; ReadFileText reads
// a whole file, locked against other users while it is read, as text.

#pragma once

#include <string>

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
