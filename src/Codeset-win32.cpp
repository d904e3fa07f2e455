// The code-page conversions of the Windows platform layer, by the system's own conversions.
//
// File contents are in the ANSI code page, standard output in the console's output code page
// (or the ANSI one when redirected), the error report in the OEM code page. File contents in a
// single-byte code page that SingleByte knows are decoded by its table rather than the
// system's, so that they read as in the POSIX build: the system gives the bytes a code page
// leaves unassigned above 0x9F private-use characters, and knows some of the pages in older
// versions or not at all.

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>

#include "DoubleByte.h"
#include "Platform-win32.h"
#include "Platform.h"
#include "SingleByte.h"
#include "SourceEncoding.h"
#include "Strg.h"
#include "Utf16.h"
#include "Utf8.h"

namespace platform {

namespace {

// Encodes AText into ACodePage with the system's conversion, appending to ABytes. What the
// code page cannot represent becomes its default character rather than a look-alike; code
// pages that reject that flag get the system's plain conversion.
void AppendSystemEncoded(UINT ACodePage, std::u16string_view AText, std::string& ABytes) {
  while (!AText.empty()) {
    const size_t Length = PieceLength(AText, kMaxPiece);
    int Units = static_cast<int>(Length);
    DWORD Flags = WC_NO_BEST_FIT_CHARS;
    int Size =
        WideCharToMultiByte(ACodePage, Flags, Wide(AText), Units, nullptr, 0, nullptr, nullptr);
    if (Size == 0 && GetLastError() == ERROR_INVALID_FLAGS) {
      Flags = 0;
      Size =
          WideCharToMultiByte(ACodePage, Flags, Wide(AText), Units, nullptr, 0, nullptr, nullptr);
    }
    if (Size > 0) {
      size_t Old = ABytes.size();
      ABytes.resize(Old + static_cast<size_t>(Size));
      Size = WideCharToMultiByte(ACodePage, Flags, Wide(AText), Units, ABytes.data() + Old, Size,
                                 nullptr, nullptr);
      ABytes.resize(Old + static_cast<size_t>(Size));
    }
    AText.remove_prefix(Length);
  }
}

// True when ACodePage has no character for APair, a surrogate pair, so that the system puts
// its default character in its place. A code page that cannot be asked (those that encode
// all of Unicode are among them) is taken to have it.
bool LacksCharacter(UINT ACodePage, std::u16string_view APair) {
  char Bytes[16];
  BOOL UsedDefault = FALSE;
  int Size = WideCharToMultiByte(ACodePage, WC_NO_BEST_FIT_CHARS, Wide(APair), 2, Bytes,
                                 sizeof Bytes, nullptr, &UsedDefault);
  return Size > 0 && UsedDefault;
}

// Encodes AText into ACodePage as AppendSystemEncoded does, except that a character beyond the
// Basic Multilingual Plane that the code page cannot represent becomes one default character:
// some conversions (Wine's) replace each half of its surrogate pair on its own. A code page
// has either all of these characters or none, so the first pair answers for the rest.
void AppendEncoded(UINT ACodePage, std::u16string_view AText, std::string& ABytes) {
  enum class TPairs { Unknown, Kept, Replaced } Pairs = TPairs::Unknown;
  size_t Done = 0;  // the text before this is encoded
  for (size_t I = 0; I + 1 < AText.size(); ++I) {
    if (!IsHighSurrogate(AText[I]) || !IsLowSurrogate(AText[I + 1])) continue;
    if (Pairs == TPairs::Unknown)
      Pairs = LacksCharacter(ACodePage, AText.substr(I, 2)) ? TPairs::Replaced : TPairs::Kept;
    if (Pairs == TPairs::Kept) break;
    AppendSystemEncoded(ACodePage, AText.substr(Done, I - Done), ABytes);
    AppendSystemEncoded(ACodePage, AText.substr(I, 1), ABytes);  // a lone half: one default
    Done = I + 2;
    ++I;
  }
  AppendSystemEncoded(ACodePage, AText.substr(Done), ABytes);
}

// Appends the conversion of ABytes, at most kMaxPiece of them, from ACodePage to AText.
void AppendConverted(UINT ACodePage, std::string_view ABytes, std::u16string& AText) {
  if (ABytes.empty()) return;
  const int Bytes = static_cast<int>(ABytes.size());
  // Writes the conversion into room for AUnits units at AOut and returns how many it wrote.
  auto Convert = [&](int AUnits, char16_t* AOut) -> size_t {
    return static_cast<size_t>(
        std::max(MultiByteToWideChar(ACodePage, 0, ABytes.data(), Bytes, Wide(AOut), AUnits), 0));
  };
  // The code pages a system uses for files (single- and double-byte ones, UTF-8) give at most
  // one unit per byte, so room for that is made and the conversion writes in place; a code
  // page that needs more is measured first.
  bool TooShort = false;
  AppendWritten(AText, ABytes.size(), [&](char16_t* AOut) {
    const size_t Units = Convert(Bytes, AOut);
    TooShort = Units == 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER;
    return Units;
  });
  if (!TooShort) return;
  const int Units = MultiByteToWideChar(ACodePage, 0, ABytes.data(), Bytes, nullptr, 0);
  if (Units <= 0) return;  // given no room, the conversion would only measure again
  AppendWritten(AText, static_cast<size_t>(Units),
                [&](char16_t* AOut) { return Convert(Units, AOut); });
}

}  // namespace

// A code page files are decoded from, and what its kind needs to cut a text into pieces.
struct TSourceCodePage {
  UINT CodePage = CP_ACP;
  bool Utf8 = false;
  TLeadBytes Lead = {};                    // the lead bytes of a double-byte code page
  const TSingleBytePage* Table = nullptr;  // a single-byte page's, which decodes it

  // Takes ACodePage and learns its kind.
  void Describe(UINT ACodePage) {
    CodePage = ACodePage;
    Utf8 = CodePage == CP_UTF8;
    Lead = {};
    Table = FindSingleBytePage(CodePage);
    CPINFO Info;
    if (Utf8 || Table || !GetCPInfo(CodePage, &Info) || Info.MaxCharSize == 1) return;
    for (int I = 0; I + 1 < MAX_LEADBYTES && Info.LeadByte[I] != 0; I += 2)
      for (int Byte = Info.LeadByte[I]; Byte <= Info.LeadByte[I + 1]; ++Byte)
        Lead[Byte] = true;
  }
};

struct TTextDecoder::TImpl {
  // How the file being read is decoded.
  enum class TMode { mCodePage, mUtf16Le, mUtf16Be };

  bool System = true;        // the ANSI code page, read when the first file is decoded
  bool Resolved = false;     // the code page's kind below is known
  TSourceCodePage Own;       // the decoder's own code page
  TSourceCodePage Declared;  // the code page a file declared last (CP_ACP before any)
  TMode Mode = TMode::mCodePage;
  const TSourceCodePage* Active = &Own;  // in TMode::mCodePage
  std::string Padded;  // a part of UTF-8 with the padding that stands for what follows it

  TImpl() = default;
  TImpl(const TImpl&) = delete;
  TImpl& operator=(const TImpl&) = delete;

  void Resolve() {
    if (Resolved) return;
    Resolved = true;
    Own.Describe(System ? GetACP() : Own.CodePage);
  }

  // Decodes the next file in ACodePage; false when it has no table and the system has no
  // such code page.
  bool UseDeclared(UINT ACodePage) {
    if (Declared.CodePage != ACodePage) {
      if (!FindSingleBytePage(ACodePage) && !IsValidCodePage(ACodePage)) return false;
      Declared.Describe(ACodePage);
    }
    Mode = TMode::mCodePage;
    Active = &Declared;
    return true;
  }

  // Decodes a part of at most kMaxPiece bytes (plus what an earlier part left) as Decode does.
  size_t DecodePart(std::string_view ABytes, bool ALast, std::u16string& AText) {
    const UINT CodePage = Active->CodePage;
    if (ALast) {
      AppendConverted(CodePage, ABytes, AText);
      return ABytes.size();
    }
    if (!Active->Utf8) {
      const size_t Taken = ABytes.size() - DoubleByteCarryLength(ABytes, Active->Lead);
      AppendConverted(CodePage, ABytes.substr(0, Taken), AText);
      return Taken;
    }
    const std::string_view Head = ABytes.substr(0, Utf8Cut(ABytes));
    if (!Utf8EndsInOpenCharacter(Head)) {
      AppendConverted(CodePage, Head, AText);
      return Head.size();
    }
    // A character still open at the cut is closed there by the byte that begins the next
    // part, which no conversion takes as part of it; spaces in its place convert the same way
    // and are taken off again. Only bad bytes next to a cut come this way.
    constexpr size_t kPadding = 4;
    Padded.assign(Head);
    Padded.append(kPadding, ' ');
    AppendConverted(CodePage, Padded, AText);
    for (size_t I = 0; I < kPadding && !AText.empty() && AText.back() == u' '; ++I)
      AText.pop_back();
    return Head.size();
  }
};

static_assert(kMaxUtf16CarryBytes <= kMaxCarriedBytes);

void TTextDecoder::TImplDelete::operator()(TImpl* AImpl) const noexcept {
  delete AImpl;
}

TTextDecoder::TTextDecoder() : FImpl(new TImpl) {}

TTextDecoder::TTextDecoder(const std::string& ACodePage) : FImpl(new TImpl) {
  FImpl->System = false;
  UINT CodePage = 0;
  for (char Digit : ACodePage)
    if (Digit >= '0' && Digit <= '9') CodePage = CodePage * 10 + static_cast<UINT>(Digit - '0');
  FImpl->Own.CodePage = CodePage;
}

void TTextDecoder::Restart() {
  FImpl->Resolve();  // the conversions keep no state from one call to the next
  FImpl->Mode = TImpl::TMode::mCodePage;
  FImpl->Active = &FImpl->Own;
}

bool TTextDecoder::Restart(const TDeclaredEncoding& ADeclared) {
  using enum TImpl::TMode;
  Restart();
  switch (ADeclared.Kind) {
    case TDeclaredKind::dkNone:
      return false;
    case TDeclaredKind::dkUtf8Bom:
      return FImpl->UseDeclared(CP_UTF8);
    case TDeclaredKind::dkUtf16LeBom:
      FImpl->Mode = mUtf16Le;
      return true;
    case TDeclaredKind::dkUtf16BeBom:
      FImpl->Mode = mUtf16Be;
      return true;
    case TDeclaredKind::dkCodePage: {
      const TCodePage* CodePage = FindCodePage(ADeclared.CodePage);
      return CodePage && FImpl->UseDeclared(CodePage->Windows);
    }
  }
  return false;
}

size_t TTextDecoder::Decode(std::string_view ABytes, bool ALast, std::u16string& AText) {
  using enum TImpl::TMode;
  FImpl->Resolve();
  if (FImpl->Mode != mCodePage)
    return AppendDecodedUtf16(ABytes, FImpl->Mode == mUtf16Be, ALast, AText);
  if (const TSingleBytePage* Table = FImpl->Active->Table) {
    AppendSingleByteDecoded(Table->Units, ABytes, AText);
    return ABytes.size();
  }
  // One conversion takes an int length; a longer piece goes in parts cut the same way.
  size_t Taken = 0;
  while (ABytes.size() - Taken > kMaxPiece)
    Taken += FImpl->DecodePart(ABytes.substr(Taken, kMaxPiece), false, AText);
  return Taken + FImpl->DecodePart(ABytes.substr(Taken), ALast, AText);
}

void AppendEncodedOutput(std::u16string_view AText, bool AConsole, std::string& ABytes) {
  AppendEncoded(AConsole ? GetConsoleOutputCP() : CP_ACP, AText, ABytes);
}

bool OutputKeepsAscii(bool) {
  return false;  // every code page goes through the system's conversion
}

std::string EncodeErrorReport(std::u16string_view AText) {
  std::string Bytes;
  AppendEncoded(CP_OEMCP, AText, Bytes);
  return Bytes;
}

bool DecoderCodePage(std::string_view AName, std::string& ACodePage) {
  std::string Name;
  for (char Ch : AName)
    if (Ch != '-' && Ch != '_')
      Name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(Ch))));
  // The names people give the code pages, beside the numbers themselves.
  static constexpr std::pair<std::string_view, UINT> kNamed[] = {
      {"utf8", CP_UTF8}, {"latin1", 28591},  {"koi8r", 20866}, {"koi8u", 21866}, {"shiftjis", 932},
      {"sjis", 932},     {"eucjp", 20932},   {"gbk", 936},     {"gb2312", 936},  {"big5", 950},
      {"euckr", 949},    {"usascii", 20127}, {"ascii", 20127}};
  // The code pages a source file may declare come first, by the names Free Pascal takes.
  const TCodePage* Declarable = ::FindCodePage(AName);
  UINT CodePage = Declarable ? Declarable->Windows : 0;
  for (const auto& [Known, Number] : kNamed)
    if (CodePage == 0 && Name == Known) CodePage = Number;
  std::string_view Digits = Name;
  for (std::string_view Prefix : {"windows", "cp", "ibm"})
    if (Digits.starts_with(Prefix)) Digits.remove_prefix(Prefix.size());
  UINT Base = 0;
  if (Digits.starts_with("iso8859")) {
    Digits.remove_prefix(7);
    Base = 28590;
  }
  if (CodePage == 0 && !Digits.empty() && Digits.size() <= 5 &&
      Digits.find_first_not_of("0123456789") == std::string_view::npos)
    CodePage = Base + static_cast<UINT>(std::stoul(std::string(Digits)));
  if (CodePage == 0 || (!FindSingleBytePage(CodePage) && !IsValidCodePage(CodePage))) return false;
  ACodePage = std::to_string(CodePage);
  return true;
}

}  // namespace platform
