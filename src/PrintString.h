// PrintString: the report of one file's string literals.
//
// Reads the file, scans it and writes one line per string literal, in the
// order the scanner finds them, in the format "* %4d:%3d - '%s'".

#pragma once

#include <string>

#include "Disk.h"
#include "Output.h"
#include "Scanner.h"

/// Prints the string literals of files through one reused scanner.
class TPrintString {
 public:
  /// The one report the file handler prints through, created on first use and kept until
  /// the process ends, so that every file reuses its scanner and buffers.
  static TPrintString& Obj();

  TPrintString() = default;

  /// Prints the report of one file: the string literals of the file AName directly inside
  /// ADirectory, whose full path as shown (and in an error's message) is AFileName.
  void Execute(const platform::TDirectory& ADirectory, const std::u16string& AName,
               const std::u16string& AFileName);

 private:
  // Prints the literals of the text just read into FBuffers.
  void PrintRead();

  TScanner FScanner;
  TReadBuffers FBuffers;  // the file's bytes and text, reused for every file
  std::u16string FLine;   // reused for every report line
};

/// Pulls the string literals of the text loaded into AScanner and writes the report line of
/// each to AOut; ALine is the reused room for one line.
void PrintStrings(TScanner& AScanner, TTextOutput& AOut, std::u16string& ALine);

/// Appends the report line of a literal at ALine, ACol with AText to ADest (no line end).
void FormatStringLine(int64_t ALine, int64_t ACol, const std::u16string& AText,
                      std::u16string& ADest);
