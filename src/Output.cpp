#include "Output.h"

#include <cstring>

#include "Errors.h"
#include "Platform.h"

TTextOutput::TTextOutput(bool AConsole, TSink ASink)
    : FConsole(AConsole), FSink(std::move(ASink)) {}

void TTextOutput::Write(std::u16string_view AText) {
  FEncoded.clear();
  platform::AppendEncodedOutput(AText, FConsole, FEncoded);
  Append(FEncoded);
}

void TTextOutput::WriteLn(std::u16string_view AText) {
  FEncoded.clear();
  platform::AppendEncodedOutput(AText, FConsole, FEncoded);
  platform::AppendEncodedOutput(platform::LineEnd(), FConsole, FEncoded);
  Append(FEncoded);
  if (FConsole) Flush();
}

void TTextOutput::Flush() {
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
