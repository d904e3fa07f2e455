// Stand-in for the scanner while it is being written; yields no tokens.
#pragma once
#include <cstdint>
#include <string>
enum TTokenType { ttNone, ttSpecialChar, ttString, ttNumber, ttIdentifier };
struct TToken { int32_t Line = 0, Col = 0; TTokenType TokenType = ttNone; std::u16string Text; };
class TScanner {
 public:
  void SetText(std::u16string AText) { FText = std::move(AText); FI = 0; }
  TToken GetNextToken() { FI = 1; return FToken; }
  bool IsEOF() const { return FI > 0; }
  const TToken& Token() const { return FToken; }
 private:
  std::u16string FText; TToken FToken; int FI = 0;
};
