// Errors: the raise site's address and the text of the error report.

#include "Errors.h"

#include "Strg.h"

namespace {

// FNV-1a over file name and line: stable across runs, distinct per raise site.
uint32_t HashLocation(const TRaiseSite& AWhere) {
  uint32_t Hash = 2166136261u;
  // The product wraps modulo 2^32, which unsigned arithmetic defines, so the hash needs no
  // overflow check.
  auto Mix = [&Hash](unsigned char C) {
    Hash ^= C;
    Hash *= 16777619u;
  };
  for (const char* P = AWhere.file_name(); *P; ++P)
    Mix(static_cast<unsigned char>(*P));
  for (uint32_t L = AWhere.line(); L; L >>= 8)
    Mix(static_cast<unsigned char>(L & 0xFF));
  return Hash;
}

std::u16string Hex8(uint32_t AValue) {
  std::u16string Result(8, u'0');
  // Fills from the last digit backwards, so the leading places stay zero: 0x1A gives "0000001A".
  for (int I = 7; I >= 0; --I, AValue >>= 4)
    Result[I] = u"0123456789ABCDEF"[AValue & 0xF];
  return Result;
}

}  // namespace

// Only the hash of the raise site is kept, computed here once.
Exception::Exception(const char* AKind, std::u16string AMessage, TRaiseSite AWhere)
    : FKind(AKind), FMessage(std::move(AMessage)), FAddress(HashLocation(AWhere)) {}

std::u16string FormatErrorReport(const char* AKind, const std::u16string& AMessage,
                                 const std::u16string& AModule, uint32_t AAddress,
                                 const std::u16string& ALineEnd) {
  std::u16string Report = u"Exception " + AsciiToU16(AKind) + u" in module " + AModule + u" at " +
                          Hex8(AAddress) + u"." + ALineEnd + AMessage;
  // An empty message stays empty, and one that already ends in a full stop gets no second.
  if (!AMessage.empty() && AMessage.back() != u'.') Report += u'.';
  Report += ALineEnd + ALineEnd;
  // The cut comes last, so an overlong message loses its end and the closing line ends too.
  if (Report.size() > 1024) Report.resize(1024);
  return Report;
}

// The texts carry no closing full stop, since FormatErrorReport adds it.
std::u16string InOutErrorMessage(int ANumber) {
  switch (ANumber) {
    case 2:
      return u"The specified file was not found";
    case 3:
      return u"Invalid file name - %s";
    case 4:
      return u"Too many open files";
    case 5:
      return u"File access denied";
    case 100:
      return u"Read beyond end of file";
    case 101:
      return u"Disk full";
    case 106:
      return u"Invalid numeric input";
    default:
      return u"I/O error " + IntToStr(ANumber);
  }
}
