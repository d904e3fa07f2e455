// PrintString: the report of one file's string literals.

#include "PrintString.h"

#include "Disk.h"
#include "Output.h"

namespace {

// Writes AValue right-aligned in AWidth characters, never cut when wider, at AOut; returns the
// position after it.
char16_t* PutPadded(int64_t AValue, int AWidth, char16_t* AOut) {
  char16_t Digits[20];
  int Count = 0;
  bool Negative = AValue < 0;
  uint64_t Magnitude =
      Negative ? 0u - static_cast<uint64_t>(AValue) : static_cast<uint64_t>(AValue);
  do {
    Digits[Count++] = static_cast<char16_t>(u'0' + Magnitude % 10);
    Magnitude /= 10;
  } while (Magnitude != 0);
  if (Negative) Digits[Count++] = u'-';
  for (int I = Count; I < AWidth; ++I)
    *AOut++ = u' ';
  while (Count > 0)
    *AOut++ = Digits[--Count];
  return AOut;
}

}  // namespace

TPrintString& TPrintString::Obj() {
  static TPrintString* Instance = new TPrintString;  // lives until the process ends
  return *Instance;
}

void FormatStringLine(int64_t ALine, int64_t ACol, const std::u16string& AText,
                      std::u16string& ADest) {
  // Everything before the text is put together on the stack and appended in one go.
  char16_t Head[48];  // "* ", two numbers of at most 20 characters, ":" and " - '"
  char16_t* P = Head;
  *P++ = u'*';
  *P++ = u' ';
  P = PutPadded(ALine, 4, P);
  *P++ = u':';
  P = PutPadded(ACol, 3, P);
  for (char16_t Ch : std::u16string_view(u" - '"))
    *P++ = Ch;
  const size_t HeadLength = static_cast<size_t>(P - Head);
  ADest.reserve(ADest.size() + HeadLength + AText.size() + 1);
  ADest.append(Head, HeadLength);
  ADest += AText;
  ADest += u'\'';
}

void TPrintString::Execute(const platform::TDirectory& ADirectory, const std::u16string& AName,
                           const std::u16string& AFileName) {
  ReadFileInto(ADirectory, AName, AFileName, FBuffers);
  PrintRead();
}

void TPrintString::PrintRead() {
  // The scanner takes the text without a copy, and gives it back once the file is done, so
  // that the next file is read into the same storage: however many large files a run meets,
  // it holds one text at a time.
  FScanner.SwapText(FBuffers.Text);
  PrintStrings(FScanner, StdOut(), FLine);
  std::u16string Done;
  FScanner.SwapText(Done);
  FBuffers.Text.swap(Done);  // the older storage, now in Done, is freed here
}

void PrintStrings(TScanner& AScanner, TTextOutput& AOut, std::u16string& ALine) {
  do {
    const TToken& Token = AScanner.NextLiteral();
    if (Token.TokenType == ttString) {
      ALine.clear();
      FormatStringLine(Token.Line, Token.Col, Token.Text, ALine);
      AOut.WriteLn(ALine);
    }
  } while (!AScanner.IsEOF());
}
