// LiteralReader: reading, decoding and scanning one file for the export.

#include "LiteralReader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "FormTexts.h"
#include "PascalChars.h"
#include "Prefilter.h"
#include "TreeWalk.h"
#include "Utf8.h"

namespace {

constexpr const char* kUtf8Name = "utf-8";

// Why a file could not be exported, wherever its reading ran out of memory: one reason, so
// that a run says the same whatever its number of threads.
constexpr std::u16string_view kNoMemory = u"there is not enough memory to read it";

// The most room for text, in units, that a reader keeps from one file to the next.
constexpr size_t kKeptText = size_t{1} << 20;

// Reads AFile to its end into ABytes; false when a read fails.
bool ReadToEnd(platform::TInputFile& AFile, std::string& ABytes) {
  constexpr size_t kPiece = size_t{1} << 16;
  ABytes.clear();
  for (size_t Have = 0;;) {
    ABytes.resize(Have + kPiece);
    const int64_t Got = AFile.Read(ABytes.data() + Have, kPiece);
    if (Got <= 0) {
      ABytes.resize(Have);
      return Got == 0;
    }
    Have += static_cast<size_t>(Got);
  }
}

// The platform's file as ReadFileInto reads it, which also keeps what went wrong, counts the
// bytes and, when asked, checks that they are UTF-8. A file without a size (standard input, a
// pipe, a device) is read to its end into AStream when it is opened, and its bytes are read
// from there, as often as the decoding needs them.
class TCheckedFile {
 public:
  /// The file AName in ADirectory, or by its path AName when ADirectory is null: read to its
  /// end whatever it is when AWhole, otherwise as far as its size goes.
  TCheckedFile(const platform::TDirectory* ADirectory, const std::u16string& AName, bool AWhole,
               TStreamBytes& AStream, bool ACheckUtf8)
      : FDirectory(ADirectory),
        FName(AName),
        FWhole(AWhole),
        FStream(AStream),
        FCheckUtf8(ACheckUtf8) {}

  bool Open(const std::u16string&, std::u16string& AError) {
    FAt = 0;
    if (FStream.Held) return true;
    const bool Opened = OpenSource(AError);
    if (!Opened) OpenError = TrimSystemMessage(AError);
    return Opened;
  }
  int64_t Size() {
    return FStream.Held ? static_cast<int64_t>(FStream.Bytes.size()) : FFile.Size();
  }
  int64_t Read(char* ABuffer, size_t ALength) {
    const int64_t Got = FStream.Held ? ReadHeld(ABuffer, ALength) : FFile.Read(ABuffer, ALength);
    if (Got > 0 && FirstBytes.size() < kFirstBytes)
      FirstBytes.append(ABuffer,
                        std::min(kFirstBytes - FirstBytes.size(), static_cast<size_t>(Got)));
    if (Got > 0) {
      BytesRead += Got;
      if (!FCheckUtf8) return Got;
      Utf8.Feed(std::string_view(ABuffer, static_cast<size_t>(Got)));
      // A file that is not UTF-8 is read again in another codeset: this read can stop here.
      NotUtf8 = Utf8.Failed();
      if (NotUtf8) return -1;
    } else {
      EndedEarly = Got == 0;
    }
    return Got;
  }

  /// How many of the file's first bytes are kept.
  static constexpr size_t kFirstBytes = 4;

  std::u16string OpenError;
  std::string FirstBytes;  // the file's first bytes, which tell a binary form
  bool EndedEarly = false;
  bool NotUtf8 = false;
  int64_t BytesRead = 0;
  TUtf8Check Utf8;

 private:
  // Opens the file, or takes standard input, and holds the whole of what has no size.
  bool OpenSource(std::u16string& AError) {
    if (FStream.StandardInput) {
      FStream.Bytes.clear();
      if (!platform::ReadStandardInput(FStream.Bytes, AError)) return false;
      FStream.Held = true;
      return true;
    }
    if (FDirectory) return FFile.Open(*FDirectory, FName, AError);
    if (!FWhole) return FFile.Open(FName, AError);
    if (!FFile.OpenStream(FName, AError)) return false;
    if (FFile.HasSize()) return true;
    if (!ReadToEnd(FFile, FStream.Bytes)) {
      AError = u"the file could not be read";
      return false;
    }
    FStream.Held = true;
    return true;
  }
  // Reads from the bytes held.
  int64_t ReadHeld(char* ABuffer, size_t ALength) {
    const size_t Got = std::min(ALength, FStream.Bytes.size() - FAt);
    std::memcpy(ABuffer, FStream.Bytes.data() + FAt, Got);
    FAt += Got;
    return static_cast<int64_t>(Got);
  }

  platform::TInputFile FFile;
  const platform::TDirectory* FDirectory;
  const std::u16string& FName;
  bool FWhole;
  TStreamBytes& FStream;
  size_t FAt = 0;  // where the next read of the bytes held starts
  bool FCheckUtf8;
};

// True when AText holds a lone surrogate: a name's byte that did not decode.
bool HasLoneSurrogate(std::u16string_view AText) {
  for (size_t I = 0; I < AText.size(); ++I) {
    if (IsHighSurrogate(AText[I]) && I + 1 < AText.size() && IsLowSurrogate(AText[I + 1])) {
      ++I;
    } else if (IsSurrogate(AText[I])) {
      return true;
    }
  }
  return false;
}

// The name of the encoding a file declared, as records show it.
std::string DeclaredName(const TDeclaredEncoding& ADeclared) {
  switch (ADeclared.Kind) {
    case TDeclaredKind::dkUtf8Bom:
      return kUtf8Name;
    case TDeclaredKind::dkUtf16LeBom:
      return "utf-16le";
    case TDeclaredKind::dkUtf16BeBom:
      return "utf-16be";
    case TDeclaredKind::dkCodePage:
      // One name for each codeset, however the file spells it ({$codepage utf8} and
      // {$codepage 8859-2} are utf-8 and iso-8859-2).
      if (const TCodePage* CodePage = FindCodePage(ADeclared.CodePage)) {
        std::string Name(CodePage->Iconv);
        for (char& Ch : Name)
          Ch = LowerAscii(Ch);
        return Name;
      }
      break;
    case TDeclaredKind::dkNone:
      break;
  }
  return ADeclared.CodePage;
}

// A decoder of UTF-8, under the name the system gives it.
platform::TTextDecoder Utf8Decoder() {
  std::string CodePage = "UTF-8";
  platform::DecoderCodePage(kUtf8Name, CodePage);
  return platform::TTextDecoder(CodePage);
}

// True when the file AName (a name or a path) is a form file: its extension is lfm, in any
// letter case.
bool IsFormName(std::u16string_view AName) {
  return HasExtension(AName, u"lfm");
}

}  // namespace

TReadCounts& TReadCounts::operator+=(const TReadCounts& AOther) {
  Files += AOther.Files;
  Bytes += AOther.Bytes;
  Literals += AOther.Literals;
  OpenLiterals += AOther.OpenLiterals;
  return *this;
}

TReadCounts TReadCounts::Since(const TReadCounts& AEarlier) const {
  return {Files - AEarlier.Files, Bytes - AEarlier.Bytes, Literals - AEarlier.Literals,
          OpenLiterals - AEarlier.OpenLiterals};
}

void DescribePath(const std::u16string& AShown, TSourceFile& AFile) {
  AFile.Path = EncodeUtf8(AShown, false);
  AFile.PathBytes = HasLoneSurrogate(AShown) ? platform::NameBytes(AShown) : std::string();
}

TLiteralReader::TLiteralReader(const TExportSettings& ASettings, TRecordSink& ASink,
                               TIncludeFiles* AIncludeFiles)
    : FSettings(ASettings),
      FSink(ASink),
      FUtf8(Utf8Decoder()),
      FChosen(ASettings.ForceEncoding ? ASettings.Forced.CodePage : ASettings.Fallback.CodePage),
      FIncludeFiles(AIncludeFiles ? *AIncludeFiles : FOwnIncludeFiles) {
  FRecord.File = &FFile;
  // A codeset given for every file decodes every file, whatever the file declares.
  FBuffers.FollowDeclarations = !ASettings.ForceEncoding;
}

bool TLiteralReader::Read(const platform::TDirectory* ADirectory, const std::u16string& AName,
                          bool AWhole, platform::TTextDecoder& ADecoder, bool ACheckUtf8,
                          bool& AValidUtf8, std::u16string& AError) {
  TCheckedFile File(ADirectory, AName, AWhole, FStream, ACheckUtf8);
  std::swap(FBuffers.Decoder, ADecoder);
  try {
    ReadFileInto(File, AName, FBuffers);
  } catch (const EFOpenError&) {
    AError = File.OpenError;
  } catch (const EReadError&) {
    if (File.EndedEarly)
      AError = u"the file ended before its size: it changed while it was read";
    else if (!File.NotUtf8)
      AError = u"the file could not be read";
  } catch (const std::bad_alloc&) {
    AError = kNoMemory;
    FOutOfMemory = true;
  } catch (const std::length_error&) {
    AError = kNoMemory;
    FOutOfMemory = true;
  }
  std::swap(FBuffers.Decoder, ADecoder);
  // What did not fit goes back at once: held while this worker waits to read the file again
  // alone, it would keep the others from the memory they need.
  if (FOutOfMemory) std::u16string().swap(FBuffers.Text);
  FLastSize = File.BytesRead;
  FFirstBytes = File.FirstBytes;
  AValidUtf8 = ACheckUtf8 && File.Utf8.Valid();
  return AError.empty();
}

bool TLiteralReader::Decode(const platform::TDirectory* ADirectory, const std::u16string& AName,
                            std::u16string& AError, bool AWhole) {
  const bool Decoded = DecodeIn(ADirectory, AName, AWhole, AError);
  // What a stream held is text now; the next file is a file again.
  FReadStream = FStream.StandardInput || FStream.Held;
  FStream.StandardInput = FStream.Held = false;
  std::string().swap(FStream.Bytes);
  return Decoded;
}

bool TLiteralReader::DecodeIn(const platform::TDirectory* ADirectory, const std::u16string& AName,
                              bool AWhole, std::u16string& AError) {
  AError.clear();
  bool ValidUtf8 = false;
  if (FSettings.ForceEncoding) {
    if (!Read(ADirectory, AName, AWhole, FChosen, false, ValidUtf8, AError)) return false;
    FFile.Encoding = FSettings.Forced.Name;
    return true;
  }
  // A file that is not UTF-8 stops the first read at its first byte that is not, before its
  // declaration is looked at; the second read then follows the declaration too.
  if (!Read(ADirectory, AName, AWhole, FUtf8, true, ValidUtf8, AError)) return false;
  FFile.Encoding = kUtf8Name;
  if (!ValidUtf8 && FBuffers.Declared.Kind == TDeclaredKind::dkNone) {
    if (!Read(ADirectory, AName, AWhole, FChosen, false, ValidUtf8, AError)) return false;
    FFile.Encoding = FSettings.Fallback.Name;
  }
  if (FBuffers.Declared.Kind != TDeclaredKind::dkNone)
    FFile.Encoding = DeclaredName(FBuffers.Declared);
  return true;
}

bool TLiteralReader::Export(const platform::TDirectory* ADirectory, const std::u16string& AName,
                            const std::u16string& AShown, std::u16string& AError) {
  FOutOfMemory = false;
  // A file given by its path is read to its end, whatever it is; one a walk or an include
  // directive found, only as far as its size goes.
  if (!Decode(ADirectory, AName, AError, !ADirectory)) return false;
  FForm = IsFormName(AName);
  if (FForm && IsBinaryForm(FFirstBytes)) {
    AError = u"a form file in binary form, which is not read (only text forms are)";
    return false;
  }
  DescribePath(AShown, FFile);
  FFile.Included = false;
  FFile.Serial = ++FSerial;
  FDefaultUnit.clear();
  if (!WriteRecords()) {
    AError = kNoMemory;
    FOutOfMemory = true;
    return false;
  }
  ++FCounts.Files;
  FCounts.Bytes += FLastSize;
  if (!FIncludes.Unit.empty()) {
    if (FIncludes.Names.empty()) return true;
    const TIncludes Includes = std::move(FIncludes);
    FIncludeLeftOut.clear();
    ExportIncludes(Includes, AShown, Includes.Unit, 0);
    if (FIncludeLeftOut.empty()) return true;
    // The unit's own records are out, so it is not read again; the resourcestrings of the
    // include file are not.
    FOutOfMemory = false;
    AError = u"there is not enough memory to read its include file " + FIncludeLeftOut +
             u" for its resourcestrings";
    return false;
  } else if (!FForm && !FHadKeys && FIncludesKnown) {
    // A file without a heading that has no resourcestrings is not read again for a unit that
    // includes it: a tree's include files are often walked before their units.
    FIncludeFiles.Add(NormalPath(AShown, platform::PathRules().Separator), std::move(FIncludes));
  }
  return true;
}

bool TLiteralReader::ExportStandardInput(const std::u16string& AShown, std::u16string& AError) {
  FStream.StandardInput = true;
  return Export(nullptr, AShown, AShown, AError);
}

std::u16string TLiteralReader::FindInclude(const std::u16string& AName,
                                           const std::u16string& AIncluder) {
  const char16_t Separator = platform::PathRules().Separator;
  const size_t Slash = AIncluder.find_last_of(Separator == u'/' ? u"/" : u"\\/:");
  std::u16string Key =
      Slash == std::u16string::npos ? std::u16string() : AIncluder.substr(0, Slash);
  Key += u'\0';
  Key += AName;
  std::u16string Path;
  if (FIncludeFiles.KnownPath(Key, Path)) return Path;
  std::u16string Error;
  for (std::u16string& Candidate :
       IncludeCandidates(AName, AIncluder, FSettings.IncludeDirs, Separator))
    if (platform::KindOfPath(Candidate, Error) == platform::TPathKind::pkFile) {
      Path = std::move(Candidate);
      break;
    }
  FIncludeFiles.AddPath(std::move(Key), Path);
  return Path;
}

void TLiteralReader::ExportIncludes(const TIncludes& AIncludes, const std::u16string& AIncluder,
                                    const std::u16string& AUnit, int ADepth) {
  // The compiler stops far short of this; a file that includes itself stops here too.
  constexpr int kMostDepth = 16;
  if (ADepth >= kMostDepth) return;
  const char16_t Separator = platform::PathRules().Separator;
  for (const std::u16string& Name : AIncludes.Names) {
    // An include file that is not there (one for another system, say) or cannot be read
    // holds no resourcestrings of this run; the unit's own records are written already.
    const std::u16string Path = FindInclude(Name, AIncluder);
    if (Path.empty()) continue;
    const std::u16string Normal = NormalPath(Path, Separator);
    if (std::find(FIncluded.begin(), FIncluded.end(), Normal) != FIncluded.end()) continue;
    FIncluded.push_back(Normal);
    ExportInclude(Path, Normal, AUnit, ADepth);
    FIncluded.pop_back();
  }
}

void TLiteralReader::ExportInclude(const std::u16string& APath, const std::u16string& ANormal,
                                   const std::u16string& AUnit, int ADepth) {
  TIncludes Known;
  if (FIncludeFiles.Known(ANormal, Known)) {
    ExportIncludes(Known, APath, AUnit, ADepth + 1);
    return;
  }
  std::u16string Error;
  if (!Decode(nullptr, APath, Error)) {
    if (FOutOfMemory && FIncludeLeftOut.empty()) FIncludeLeftOut = APath;
    return;
  }
  const char16_t* Text = FBuffers.Text.data();
  const char16_t* End = Text + FBuffers.Text.size();
  TIncludes Includes;
  bool HasKeys = false;
  if (FindWordVector(Text, End, u"resourcestring") != End) {
    DescribePath(ANormal, FFile);
    FFile.Included = true;
    FFile.Serial = ++FSerial;
    FDefaultUnit = AUnit;
    FForm = false;
    if (!WriteRecords()) {
      if (FIncludeLeftOut.empty()) FIncludeLeftOut = APath;
      return;
    }
    Includes = std::move(FIncludes);
    HasKeys = FHadKeys;
  } else if (MayInclude(FBuffers.Text)) {
    Includes = ReadIncludes(FBuffers.Text);
  }
  // A file the finder found no resourcestring in has none for any unit that includes it: it
  // is not read for them again.
  if (!HasKeys) FIncludeFiles.Add(ANormal, Includes);
  ExportIncludes(Includes, APath, AUnit, ADepth + 1);
}

bool TLiteralReader::WriteRecords() {
  // The scanner takes the text without a copy and gives it back when the file is done, so
  // that a run holds one text at a time, however many large files it meets.
  FScanner.SwapText(FBuffers.Text);
  if (!FindAll()) {
    // Nothing of the file is written: it is left out, named, and the run goes on.
    FConstants = TConstants();
    FLiterals.Clear();
    FIncludes = TIncludes();
    FIncludesKnown = false;
    FHadKeys = false;
    ReleaseText();
    return false;
  }
  FHadKeys = std::any_of(FConstants.begin(), FConstants.end(),
                         [](const TConstant& AConstant) { return !AConstant.ResourceKey.empty(); });
  WriteLiterals();
  FLiterals.Clear();
  if (FFile.Included) {
    // An included file gives its resourcestrings alone.
    TConstants Keyed;
    for (const TConstant& Constant : FConstants)
      if (!Constant.ResourceKey.empty()) Keyed.Add(Constant);
    FSink.Constants(FFile, Keyed);
  } else {
    FSink.Constants(FFile, FConstants);
  }
  FConstants.Clear();
  ReleaseText();
  return true;
}

bool TLiteralReader::FindAll() {
  try {
    // A file read on its own is read for its include directives when it is a unit; an
    // include file read for a unit, for those it includes in turn.
    const bool MayIncludeFiles = !FForm && MayInclude(FScanner.Text());
    FIncludes = MayIncludeFiles ? ReadIncludes(FScanner.Text(), !FFile.Included) : TIncludes();
    FIncludesKnown = !MayIncludeFiles || FFile.Included || !FIncludes.Unit.empty();
    FindConstants();
    return true;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return false;
}

void TLiteralReader::ReleaseText() {
  std::u16string Done;
  FScanner.SwapText(Done);
  FBuffers.Text.swap(Done);  // the older storage, now in Done, is freed here
  // The room of a large text goes back to the system at once: kept, each worker would hold
  // the room of the largest file it met until the run ends.
  if (FBuffers.Text.capacity() > kKeptText) std::u16string().swap(FBuffers.Text);
}

void TLiteralReader::FindConstants() {
  // The list of literals may take a megabyte, or a sixteenth of the text's room in a larger
  // file; past that (a large file of little but literals), they are pulled again instead.
  FLiterals.SetLimit(std::max<std::size_t>(FScanner.Text().size() / 8, 1 << 20));
  if (FForm) {
    FConstants = FindFormConstants(FScanner, &FLiterals);
    return;
  }
  // A sink that takes no list is spared the literals that are constants of their own: the
  // records tell those without one.
  FConstants = FindConstantsIn(
      FScanner, FDefaultUnit,
      FSink.TakesConstants() ? TListedConstants::lcAll : TListedConstants::lcJoined, &FLiterals);
}

void TLiteralReader::Place(std::size_t AIndex) {
  // The constants tile the literals in order, so the one that holds this literal is the
  // current one or one after it.
  while (FConstant < FConstants.size() &&
         FConstants[FConstant].FirstLiteral + FConstants[FConstant].LiteralCount <= AIndex)
    ++FConstant;
  const TConstant* Constant =
      FConstant < FConstants.size() && FConstants[FConstant].FirstLiteral <= AIndex
          ? &FConstants[FConstant]
          : nullptr;
  // A literal no constant holds (the one left open at the end, or any when the list is
  // spared) is a constant of its own.
  FRecord.First = !Constant || Constant->FirstLiteral == AIndex;
  FRecord.Value = Constant ? Constant->Value : FRecord.Text;
  FRecord.ResourceKey = Constant ? Constant->ResourceKey : std::u16string_view();
  FKept = Keeps(FSettings.ResourceStrings, FRecord.ResourceKey) &&
          (!FFile.Included || !FRecord.ResourceKey.empty());
  FRecord.Group = FGroups.Next(FKept && FRecord.First);
}

void TLiteralReader::WriteLiterals() {
  FConstant = 0;
  FGroups.Restart();
  if (FLiterals.Overflowed()) {
    PullLiterals();
    return;
  }
  // The literals as the search for the constants met them: the text is not pulled again.
  for (std::size_t Index = 0; Index < FLiterals.Size(); ++Index) {
    const TLiteralList::TEntry& Literal = FLiterals[Index];
    FRecord.Text = FLiterals.Text(Literal);
    Place(Index);
    if (FKept) WriteLiteral(Literal.Line, Literal.Col, {Literal.EndLine, Literal.EndCol}, true);
  }
  WriteOpenLiteral(FLiterals.Size());
}

void TLiteralReader::PullLiterals() {
  std::size_t Index = 0;
  for (;; ++Index) {
    const TToken& Token = FScanner.NextLiteral();
    if (Token.TokenType != ttString) break;
    FRecord.Text = Token.Text;
    Place(Index);
    if (FKept) WriteLiteral(Token.Line, Token.Col, FScanner.LiteralEnd(), true);
  }
  WriteOpenLiteral(Index);
}

void TLiteralReader::WriteOpenLiteral(std::size_t AIndex) {
  const TToken& Open = FLiterals.Open;
  if (Open.TokenType != ttString) return;
  FRecord.Text = Open.Text;
  FConstant = FConstants.size();
  Place(AIndex);
  if (!FKept) return;
  WriteLiteral(Open.Line, Open.Col, FLiterals.OpenEnd, false);
  ++FCounts.OpenLiterals;
}

void TLiteralReader::WriteLiteral(int64_t ALine, int64_t ACol, TTextPosition AEnd, bool AClosed) {
  FRecord.Line = ALine;
  FRecord.Column = ACol;
  FRecord.EndLine = AEnd.Line;
  FRecord.EndColumn = AEnd.Col;
  FRecord.Closed = AClosed;
  FSink.Write(FRecord);
  ++FCounts.Literals;
}
