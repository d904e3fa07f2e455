#include "PrintString.h"

#include "Disk.h"
#include "Output.h"

namespace {

// Appends AValue right-aligned in AWidth characters, never cut when wider.
void AppendPadded(int32_t AValue, size_t AWidth, std::u16string& ADest) {
  char16_t Digits[12];
  size_t Count = 0;
  bool Negative = AValue < 0;
  uint32_t Magnitude =
      Negative ? 0u - static_cast<uint32_t>(AValue) : static_cast<uint32_t>(AValue);
  do {
    Digits[Count++] = static_cast<char16_t>(u'0' + Magnitude % 10);
    Magnitude /= 10;
  } while (Magnitude != 0);
  if (Negative) Digits[Count++] = u'-';
  if (Count < AWidth) ADest.append(AWidth - Count, u' ');
  while (Count > 0)
    ADest.push_back(Digits[--Count]);
}

}  // namespace

TPrintString& TPrintString::Obj() {
  static TPrintString* Instance = new TPrintString;  // lives until the process ends
  return *Instance;
}

void FormatStringLine(int32_t ALine, int32_t ACol, const std::u16string& AText,
                      std::u16string& ADest) {
  ADest += u"* ";
  AppendPadded(ALine, 4, ADest);
  ADest += u':';
  AppendPadded(ACol, 3, ADest);
  ADest += u" - '";
  ADest += AText;
  ADest += u'\'';
}

void TPrintString::Execute(const std::u16string& AFileName) {
  FScanner.SetText(ReadFileText(AFileName));
  TTextOutput& Out = StdOut();
  do {
    FScanner.GetNextToken();
    const TToken& Token = FScanner.Token();
    if (Token.TokenType == ttString) {
      FLine.clear();
      FormatStringLine(Token.Line, Token.Col, Token.Text, FLine);
      Out.WriteLn(FLine);
    }
  } while (!FScanner.IsEOF());
}
