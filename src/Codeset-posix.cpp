// The codeset conversions of the POSIX platform layer.
//
// The system code page is the codeset of the user's locale; the plain C locale counts as
// UTF-8. UTF-8 is converted by our own code, other codesets by iconv, through UTF-16LE; file
// contents in a single-byte code page that SingleByte knows are decoded by its table, the
// same one the Windows build reads them with. File names are bytes: they are decoded so that
// bytes which are not text in the codeset survive the round trip back to the name.

#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "Platform-posix.h"
#include "Platform.h"
#include "SingleByte.h"
#include "SourceEncoding.h"
#include "Strg.h"
#include "Utf16.h"
#include "Utf8.h"

namespace platform {

namespace {

bool gUtf8 = true;
std::string gCodeset;

const iconv_t kNoIconv = reinterpret_cast<iconv_t>(-1);

bool IsUtf8Codeset(const std::string& ACodeset) {
  std::string Name;
  for (char Ch : ACodeset)
    if (Ch != '-' && Ch != '_')
      Name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(Ch))));
  // The C and POSIX locales report plain ASCII; UTF-8 is its superset.
  return Name == "utf8" || Name == "ansix3.41968" || Name == "ascii" || Name.empty();
}

bool IconvConvertsBothWays(const std::string& ACodeset) {
  for (const auto& [To, From] :
       {std::pair{"UTF-16LE", ACodeset.c_str()}, std::pair{ACodeset.c_str(), "UTF-16LE"}}) {
    iconv_t Cd = iconv_open(To, From);
    if (Cd == kNoIconv) return false;
    iconv_close(Cd);
  }
  return true;
}

// True when text in ACodeset is converted by iconv: a codeset other than UTF-8 that iconv
// converts to text and back. Any other is taken as UTF-8, as converting through it would turn
// every name, every line of output or every file into nothing.
bool ConvertsThroughIconv(const std::string& ACodeset) {
  return !IsUtf8Codeset(ACodeset) && IconvConvertsBothWays(ACodeset);
}

// Appends AText to ABytes as UTF-16LE.
void AppendUtf16Le(std::u16string_view AText, std::string& ABytes) {
  const size_t Old = ABytes.size();
  ABytes.resize(Old + 2 * AText.size());
  char* Out = ABytes.data() + Old;
  for (char16_t Ch : AText) {
    *Out++ = static_cast<char>(Ch & 0xFF);
    *Out++ = static_cast<char>(Ch >> 8);
  }
}

// The UTF-16LE unit at AAt.
char16_t Utf16LeUnit(const char* AAt) {
  const auto* In = reinterpret_cast<const unsigned char*>(AAt);
  return static_cast<char16_t>(In[0] | (In[1] << 8));
}

// Appends what iconv wrote, [ABegin, AEnd), to AOut: as it is to bytes, as the UTF-16LE units
// it holds to text.
void AppendConverted(const char* ABegin, const char* AEnd, std::string& AOut) {
  AOut.append(ABegin, AEnd);
}
void AppendConverted(const char* ABegin, const char* AEnd, std::u16string& AOut) {
  const size_t Count = static_cast<size_t>(AEnd - ABegin) / 2;
  AppendWritten(AOut, Count, [&](char16_t* AText) {
    for (size_t I = 0; I < Count; ++I)
      AText[I] = Utf16LeUnit(ABegin + 2 * I);
    return Count;
  });
}

// Converts AInput through ACd, appending to AOut, and returns how many of its bytes it took.
// Where iconv stops at a unit it cannot convert or one that the input cuts short (AError is
// EILSEQ or EINVAL), AOnStop(AError, the input from there on, AOut) appends what stands for
// it and returns how many bytes that is; 0 ends the conversion there. With AFinish, a codeset
// that holds a character back (to see whether a combining one follows) gives it up at the end,
// and the state is the initial one again.
template <typename TOutput, typename TOnStop>
size_t Convert(iconv_t ACd, std::string_view AInput, bool AFinish, TOutput& AOut, TOnStop AOnStop) {
  char* In = const_cast<char*>(AInput.data());
  size_t InLeft = AInput.size();
  char Chunk[16384];
  while (InLeft > 0) {
    char* Out = Chunk;
    size_t OutLeft = sizeof Chunk;
    const size_t Done = iconv(ACd, &In, &InLeft, &Out, &OutLeft);
    const int Error = errno;
    AppendConverted(Chunk, Out, AOut);
    if (Done != static_cast<size_t>(-1) || Error == E2BIG) continue;
    const size_t Skip = AOnStop(Error, std::string_view(In, InLeft), AOut);
    if (Skip == 0) break;
    In += Skip;
    InLeft -= Skip;
  }
  if (AFinish) {
    char* Out = Chunk;
    size_t OutLeft = sizeof Chunk;
    iconv(ACd, nullptr, nullptr, &Out, &OutLeft);
    AppendConverted(Chunk, Out, AOut);
  }
  return AInput.size() - InLeft;
}

// Converts AInput from AFrom to ATo in one go as Convert does, through a descriptor of its
// own; empty when iconv cannot convert between the two.
template <typename TOutput, typename TOnStop>
TOutput ConvertWhole(const char* ATo, const char* AFrom, std::string_view AInput, TOnStop AOnStop) {
  TOutput Output;
  iconv_t Cd = iconv_open(ATo, AFrom);
  if (Cd == kNoIconv) return Output;
  Convert(Cd, AInput, false, Output, AOnStop);
  iconv_close(Cd);
  return Output;
}

// Bytes to text in the locale's codeset; undecodable bytes replaced or escaped.
std::u16string Decode(std::string_view ABytes, TInvalidBytes AMode) {
  if (gUtf8) return DecodeUtf8(ABytes, AMode);
  return ConvertWhole<std::u16string>(
      "UTF-16LE", gCodeset.c_str(), ABytes,
      [AMode](int, std::string_view ABad, std::u16string& AText) -> size_t {
        AText.push_back(AMode == TInvalidBytes::Replace
                            ? kReplacementCharacter
                            : EscapedByte(static_cast<unsigned char>(ABad[0])));
        return 1;
      });
}

// Text to bytes in the locale's codeset; with AUnescape, escaped bytes come back as they were.
std::string Encode(std::u16string_view AText, bool AUnescape) {
  if (gUtf8) return EncodeUtf8(AText, AUnescape);
  std::string Units;
  AppendUtf16Le(AText, Units);
  return ConvertWhole<std::string>(
      gCodeset.c_str(), "UTF-16LE", Units,
      [AUnescape](int, std::string_view ABad, std::string& ABytes) -> size_t {
        // The input is whole units, so a unit is all there.
        const char16_t Ch = Utf16LeUnit(ABad.data());
        ABytes.push_back(AUnescape && IsEscapedByte(Ch) ? UnescapedByte(Ch) : '?');
        return std::min<size_t>(2, ABad.size());
      });
}

// Sets AUnits to the units of the 256 bytes of a codeset that SingleByte has no table for,
// converted by ACd, when it is a single-byte codeset: one in which every byte on its own, from
// the initial state and without a flush, converts to one unit or is invalid (U+FFFD). A
// codeset with several bytes to a character, with shift states, or that holds a character
// back to see what follows has bytes that convert to no unit on their own: false for those.
bool SingleByteUnits(iconv_t ACd, TByteUnits& AUnits) {
  bool Single = true;
  for (int Byte = 0; Byte < 256 && Single; ++Byte) {
    iconv(ACd, nullptr, nullptr, nullptr, nullptr);
    char In = static_cast<char>(Byte);
    char* InAt = &In;
    size_t InLeft = 1;
    char Out[8];
    char* OutAt = Out;
    size_t OutLeft = sizeof Out;
    const size_t Done = iconv(ACd, &InAt, &InLeft, &OutAt, &OutLeft);
    if (Done == static_cast<size_t>(-1) && errno == EILSEQ)
      AUnits[Byte] = kReplacementCharacter;
    else if (Done != static_cast<size_t>(-1) && InLeft == 0 && OutAt - Out == 2)
      AUnits[Byte] = Utf16LeUnit(Out);
    else
      Single = false;
  }
  iconv(ACd, nullptr, nullptr, nullptr, nullptr);
  return Single;
}

}  // namespace

void StartCodeset() {
  setlocale(LC_CTYPE, "");
  const char* Codeset = nl_langinfo(CODESET);
  gCodeset = Codeset ? Codeset : "";
  gUtf8 = !ConvertsThroughIconv(gCodeset);
  if (gUtf8) gCodeset = "UTF-8";
}

std::u16string DecodeName(std::string_view ABytes) {
  return Decode(ABytes, TInvalidBytes::Escape);
}

std::string EncodeName(std::u16string_view AName) {
  return Encode(AName, true);
}

std::u16string DecodeMessage(std::string_view ABytes) {
  return Decode(ABytes, TInvalidBytes::Replace);
}

struct TTextDecoder::TImpl {
  // How the file being read is decoded.
  enum class TMode { mUtf8, mIconv, mTable, mUtf16Le, mUtf16Be };

  bool System = true;     // follows the locale, read when the first file is decoded
  bool Resolved = false;  // the codeset below is known
  std::string Codeset;    // the decoder's own codeset
  // Its conversion: open when iconv converts it, unless UTF-8 is decoded by our own code or
  // the codeset by a table.
  iconv_t Cd = kNoIconv;
  // The unit of each byte of the decoder's own codeset when it is a single-byte one: its page's
  // in SingleByte, or else Cd's, taken a byte at a time into OwnUnits; nullptr for another.
  const TByteUnits* OwnTable = nullptr;
  TByteUnits OwnUnits{};
  std::string DeclaredCodeset;    // the multi-byte codeset a file declared last
  iconv_t DeclaredCd = kNoIconv;  // its conversion, kept for the next file that declares it
  TMode Mode = TMode::mUtf8;
  iconv_t Active = kNoIconv;                // Cd or DeclaredCd, in TMode::mIconv
  const TByteUnits* ActiveTable = nullptr;  // OwnTable or a declared page's, in TMode::mTable

  TImpl() = default;
  TImpl(const TImpl&) = delete;
  TImpl& operator=(const TImpl&) = delete;
  ~TImpl() {
    if (Cd != kNoIconv) iconv_close(Cd);
    if (DeclaredCd != kNoIconv) iconv_close(DeclaredCd);
  }

  void Resolve() {
    if (Resolved) return;
    Resolved = true;
    if (System) Codeset = gCodeset;
    if (const TSingleBytePage* Page = FindSingleBytePage(Codeset)) {
      OwnTable = &Page->Units;
    } else if (ConvertsThroughIconv(Codeset)) {
      Cd = iconv_open("UTF-16LE", Codeset.c_str());
      if (Cd != kNoIconv && SingleByteUnits(Cd, OwnUnits)) OwnTable = &OwnUnits;
    }
    UseOwn();
  }

  // Decodes the next file in the decoder's own codeset.
  void UseOwn() {
    Mode = OwnTable ? TMode::mTable : Cd != kNoIconv ? TMode::mIconv : TMode::mUtf8;
    Active = Cd;
    ActiveTable = OwnTable;
  }

  // Decodes the next file in ACodePage: by its table when it is a single-byte page, otherwise
  // through iconv; false when iconv cannot convert it.
  bool UseDeclared(const TCodePage& ACodePage) {
    if (const TSingleBytePage* Page = FindSingleBytePage(ACodePage.Windows)) {
      Mode = TMode::mTable;
      ActiveTable = &Page->Units;
      return true;
    }
    if (IsUtf8Codeset(std::string(ACodePage.Iconv))) {
      Mode = TMode::mUtf8;
      return true;
    }
    if (DeclaredCd == kNoIconv || DeclaredCodeset != ACodePage.Iconv) {
      if (DeclaredCd != kNoIconv) iconv_close(DeclaredCd);
      DeclaredCodeset = ACodePage.Iconv;
      DeclaredCd = iconv_open("UTF-16LE", DeclaredCodeset.c_str());
      if (DeclaredCd == kNoIconv) return false;
    }
    Mode = TMode::mIconv;
    Active = DeclaredCd;
    return true;
  }

  // Starts a file in the conversion chosen, back in its initial shift state: a file that
  // ended early (a read that failed) may have left it in another.
  void Start() {
    if (Mode == TMode::mIconv) iconv(Active, nullptr, nullptr, nullptr, nullptr);
  }

  // Decodes ABytes through iconv as Decode does; an invalid byte, or an incomplete character
  // at the very end of the file, becomes one U+FFFD per byte.
  size_t DecodeWithIconv(std::string_view ABytes, bool ALast, std::u16string& AText) {
    return Convert(Active, ABytes, ALast, AText,
                   [ALast](int AError, std::string_view ARest, std::u16string& AOut) -> size_t {
                     // iconv stops before a character that the piece cuts short; the next
                     // piece completes it.
                     if (AError == EINVAL && !ALast && ARest.size() <= kMaxCarriedBytes) return 0;
                     AOut.push_back(kReplacementCharacter);
                     return 1;
                   });
  }
};

static_assert(kMaxUtf16CarryBytes <= kMaxCarriedBytes);

void TTextDecoder::TImplDelete::operator()(TImpl* AImpl) const noexcept {
  delete AImpl;
}

TTextDecoder::TTextDecoder() : FImpl(new TImpl) {}

TTextDecoder::TTextDecoder(const std::string& ACodePage) : FImpl(new TImpl) {
  FImpl->System = false;
  FImpl->Codeset = ACodePage;
}

void TTextDecoder::Restart() {
  FImpl->Resolve();
  FImpl->UseOwn();
  FImpl->Start();
}

bool TTextDecoder::Restart(const TDeclaredEncoding& ADeclared) {
  using enum TImpl::TMode;
  FImpl->Resolve();
  FImpl->UseOwn();
  bool Declared = true;
  switch (ADeclared.Kind) {
    case TDeclaredKind::dkNone:
      Declared = false;
      break;
    case TDeclaredKind::dkUtf8Bom:
      FImpl->Mode = mUtf8;
      break;
    case TDeclaredKind::dkUtf16LeBom:
      FImpl->Mode = mUtf16Le;
      break;
    case TDeclaredKind::dkUtf16BeBom:
      FImpl->Mode = mUtf16Be;
      break;
    case TDeclaredKind::dkCodePage: {
      const TCodePage* CodePage = FindCodePage(ADeclared.CodePage);
      Declared = CodePage && FImpl->UseDeclared(*CodePage);
      if (!Declared) FImpl->UseOwn();
      break;
    }
  }
  FImpl->Start();
  return Declared;
}

size_t TTextDecoder::Decode(std::string_view ABytes, bool ALast, std::u16string& AText) {
  using enum TImpl::TMode;
  FImpl->Resolve();
  switch (FImpl->Mode) {
    case mTable:
      AppendSingleByteDecoded(*FImpl->ActiveTable, ABytes, AText);
      return ABytes.size();
    case mIconv:
      return FImpl->DecodeWithIconv(ABytes, ALast, AText);
    case mUtf16Le:
    case mUtf16Be:
      return AppendDecodedUtf16(ABytes, FImpl->Mode == mUtf16Be, ALast, AText);
    case mUtf8:
      break;
  }
  const size_t Taken = ABytes.size() - (ALast ? 0 : Utf8CarryLength(ABytes));
  AppendDecodedUtf8(ABytes.substr(0, Taken), TInvalidBytes::Replace, AText);
  return Taken;
}

void AppendEncodedOutput(std::u16string_view AText, bool, std::string& ABytes) {
  if (gUtf8)
    AppendEncodedUtf8(AText, false, ABytes);
  else
    ABytes += Encode(AText, false);
}

bool OutputKeepsAscii(bool) {
  return gUtf8;
}

std::string EncodeErrorReport(std::u16string_view AText) {
  return Encode(AText, false);
}

bool DecoderCodePage(std::string_view AName, std::string& ACodePage) {
  // A single-byte page by its table, whatever iconv converts; then the code pages a source
  // file may declare by the names Free Pascal takes, and any other codeset by iconv's name.
  if (const TSingleBytePage* Page = FindSingleBytePage(AName)) {
    ACodePage = Page->Name;
    return true;
  }
  const TCodePage* Declarable = ::FindCodePage(AName);
  const std::string Name(Declarable ? Declarable->Iconv : AName);
  if (Name.empty()) return false;
  if (IsUtf8Codeset(Name)) {
    ACodePage = "UTF-8";
    return true;
  }
  if (!IconvConvertsBothWays(Name)) return false;
  ACodePage = Name;
  return true;
}

}  // namespace platform
