// Output: standard output as a text stream.
//
// On a console every line goes out as soon as it is complete, in one write: the
// console decodes each write on its own, so a character cut between two writes
// would show as garbage. A line too long for one write goes out in slices that
// each end between two characters. When output is redirected it passes through
// a 128-byte buffer that is written whenever it fills. Every write is checked,
// and a failed one raises EInOutError.

#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

/// A text stream over a byte sink, converting UTF-16 text to the output code page.
class TTextOutput {
 public:
  /// Writes bytes; returns 0, or an error code that platform::WriteErrorMessage explains.
  using TSink = std::function<int(const char*, size_t)>;

  /// The size of the buffer that redirected output passes through.
  static constexpr size_t kBufferSize = 128;
  /// The most UTF-16 units of a line that go to a console in one write.
  static constexpr size_t kConsoleSlice = 4096;

  TTextOutput(bool AConsole, TSink ASink);

  /// Writes AText.
  void Write(std::u16string_view AText);
  /// Writes AText and a line end; on a console the line goes out at once.
  void WriteLn(std::u16string_view AText = {});
  /// Writes out whatever is buffered.
  void Flush();

 private:
  void Put(std::u16string_view AText);
  void PutConsole(std::u16string_view AText);
  void EmitLine();
  void PutAscii(std::u16string_view AText);
  void PutEncoded(std::u16string_view AText);
  void Emit(const char* ABytes, size_t ALength);
  void Append(std::string_view ABytes);

  bool FConsole;
  bool FKeepsAscii;  // ASCII goes into the buffer as it is, without the conversion
  TSink FSink;
  char FBuffer[kBufferSize];
  size_t FFill = 0;
  std::u16string FLine;  // on a console: the part of the line not written yet
  std::string FEncoded;  // reused for every conversion
};

/// The process's standard output, created on first use.
TTextOutput& StdOut();
