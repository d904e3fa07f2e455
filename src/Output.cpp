// Output: standard output as lines of text, buffered when redirected and a line at a time on a
// console.

#include "Output.h"

#include <algorithm>
#include <cstring>

#include "Errors.h"
#include "Platform.h"
#include "Utf8.h"

TTextOutput::TTextOutput(bool AConsole, TSink ASink)
    : FConsole(AConsole),
      FKeepsAscii(platform::OutputKeepsAscii(AConsole)),
      FSink(std::move(ASink)) {}

// Any code page takes at most eight bytes for one UTF-16 unit (a stateful one may add
// escape sequences around a single character), so a console slice fits one system write.
static_assert(TTextOutput::kConsoleSlice * 8 <= platform::kMaxStdOutWrite);

void TTextOutput::Write(std::u16string_view AText) {
  Put(AText);
}

void TTextOutput::WriteLn(std::u16string_view AText) {
  Put(AText);
  Put(platform::LineEnd());
  if (FConsole) Flush();
}

void TTextOutput::Put(std::u16string_view AText) {
  if (FConsole)
    PutConsole(AText);
  else if (FKeepsAscii)
    PutAscii(AText);
  else
    PutEncoded(AText);
}

void TTextOutput::PutAscii(std::u16string_view AText) {
  // Runs of ASCII, nearly all of any report, are narrowed straight into the buffer; whatever
  // lies between them (surrogate pairs included, as both halves are above ASCII) is converted.
  // A run is found first and then narrowed as much of it at a time as the buffer has room
  // for, so that both loops are free of other tests.
  size_t I = 0;
  while (I < AText.size()) {
    size_t RunEnd = I;
    while (RunEnd < AText.size() && AText[RunEnd] < 0x80)
      ++RunEnd;
    while (I < RunEnd) {
      const size_t Take = std::min(RunEnd - I, kBufferSize - FFill);
      for (size_t K = 0; K < Take; ++K)
        FBuffer[FFill + K] = static_cast<char>(AText[I + K]);
      FFill += Take;
      I += Take;
      if (FFill == kBufferSize) Flush();
    }
    size_t Other = I;
    while (Other < AText.size() && AText[Other] >= 0x80)
      ++Other;
    if (Other > I) PutEncoded(AText.substr(I, Other - I));
    I = Other;
  }
}

void TTextOutput::PutConsole(std::u16string_view AText) {
  // The line collects as text, not bytes, so that it can be cut where no character is cut in
  // any code page: anywhere but between the two halves of a surrogate pair. Each slice is
  // encoded on its own and goes out in one write.
  while (FLine.size() + AText.size() > kConsoleSlice) {
    // The line takes one unit more than a slice, so that the cut sees what follows the slice;
    // what lies past the cut begins the next one.
    const size_t Take = kConsoleSlice + 1 - FLine.size();
    FLine.append(AText.substr(0, Take));
    AText.remove_prefix(Take);
    const size_t Length = PieceLength(FLine, kConsoleSlice);
    const std::u16string Rest = FLine.substr(Length);
    FLine.resize(Length);
    EmitLine();
    FLine = Rest;
  }
  FLine.append(AText);
}

void TTextOutput::EmitLine() {
  // Emptied before the write, so that one that fails is not tried again by a later flush.
  FEncoded.clear();
  platform::AppendEncodedOutput(FLine, true, FEncoded);
  FLine.clear();
  if (!FEncoded.empty()) Emit(FEncoded.data(), FEncoded.size());
}

void TTextOutput::PutEncoded(std::u16string_view AText) {
  // Long text is encoded a piece at a time, so that a huge literal needs no second copy of
  // itself in bytes; a piece never ends between the two halves of a surrogate pair.
  constexpr size_t kPiece = 4096;
  while (!AText.empty()) {
    const size_t Take = PieceLength(AText, kPiece);
    FEncoded.clear();
    platform::AppendEncodedOutput(AText.substr(0, Take), FConsole, FEncoded);
    Append(FEncoded);
    AText.remove_prefix(Take);
  }
}

void TTextOutput::Flush() {
  if (!FLine.empty()) EmitLine();
  size_t Fill = FFill;
  FFill = 0;
  if (Fill > 0) Emit(FBuffer, Fill);
}

void TTextOutput::Emit(const char* ABytes, size_t ALength) {
  if (int Code = FSink(ABytes, ALength)) throw EInOutError(platform::WriteErrorMessage(Code));
}

void TTextOutput::Append(std::string_view ABytes) {
  while (!ABytes.empty()) {
    size_t Room = kBufferSize - FFill;
    size_t Take = ABytes.size() < Room ? ABytes.size() : Room;
    std::memcpy(FBuffer + FFill, ABytes.data(), Take);
    FFill += Take;
    ABytes.remove_prefix(Take);
    if (FFill == kBufferSize) Flush();
  }
}

TTextOutput& StdOut() {
  static TTextOutput Output(platform::StdOutIsConsole(), platform::WriteStdOut);
  return Output;
}
