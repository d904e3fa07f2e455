// Microbenchmark of the scanner alone, on text that is already in memory.
//
//   quarrin_scanner_bench [--source=DIR_OR_FILE] [benchmark flags]
//
// The text is every .pas file under --source (each scanned as one text, as the
// tool does), or without it a built-in Pascal unit repeated to a few megabytes.
// Each benchmark reports characters per second: the pull of every token, the
// literal pull that the report uses (with the vectorised search and with the
// plain loop), the report itself and the decoding. Beside the scanner it
// measures two peers in the same run: a plain hand-written tokenizer without
// state objects, and a loop that only reads every character once, the floor
// any scanner pays.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "Output.h"
#include "PrintString.h"
#include "Scanner.h"
#include "Utf8.h"

namespace {

// A unit in the style of everyday Pascal: literals, all three kinds of comment, numbers.
constexpr const char* kSampleUnit =
    "unit Greeting;\r\n"
    "\r\n"
    "{ Builds the greetings shown in the main window. The texts are kept\r\n"
    "  together here so that they can be translated in one place. }\r\n"
    "\r\n"
    "interface\r\n"
    "\r\n"
    "uses\r\n"
    "  SysUtils, Classes, Dialogs;\r\n"
    "\r\n"
    "const\r\n"
    "  MaxNameLength = 64;\r\n"
    "  DefaultTitle = 'Welcome';\r\n"
    "  Separator = ', ';\r\n"
    "  Ratio = 1.25;\r\n"
    "\r\n"
    "type\r\n"
    "  TGreeting = class(TObject)\r\n"
    "  private\r\n"
    "    FName: string;\r\n"
    "    FCount: Integer;\r\n"
    "    function GetText: string;\r\n"
    "  public\r\n"
    "    constructor Create(const AName: string);\r\n"
    "    procedure Show;\r\n"
    "    property Text: string read GetText;\r\n"
    "  end;\r\n"
    "\r\n"
    "implementation\r\n"
    "\r\n"
    "// The count starts at one: the first greeting is the welcome itself.\r\n"
    "constructor TGreeting.Create(const AName: string);\r\n"
    "begin\r\n"
    "  inherited Create;\r\n"
    "  if Length(AName) > MaxNameLength then\r\n"
    "    raise Exception.CreateFmt('Name too long: %d characters', [Length(AName)]);\r\n"
    "  FName := AName;\r\n"
    "  FCount := 1;\r\n"
    "end;\r\n"
    "\r\n"
    "function TGreeting.GetText: string;\r\n"
    "begin\r\n"
    "  (* An apostrophe inside a literal is written twice: 'It''s' *)\r\n"
    "  case FCount of\r\n"
    "    0: Result := '';\r\n"
    "    1: Result := DefaultTitle + Separator + FName + '!';\r\n"
    "    2..9: Result := 'Hello again, ' + FName + ' (' + IntToStr(FCount) + ')';\r\n"
    "  else\r\n"
    "    Result := Format('You have been greeted %d times, %s.', [FCount, FName]);\r\n"
    "  end;\r\n"
    "  /* counts past 1000 are shown rounded */\r\n"
    "  if FCount > 1000 then Result := Result + ' (about ' + FloatToStr(FCount * Ratio) + ')';\r\n"
    "end;\r\n"
    "\r\n"
    "procedure TGreeting.Show;\r\n"
    "begin\r\n"
    "  ShowMessage(GetText);\r\n"
    "  Inc(FCount);\r\n"
    "end;\r\n"
    "\r\n"
    "end.\r\n";

struct TCorpus {
  std::vector<std::string> Bytes;     // each text as read
  std::vector<std::u16string> Texts;  // each text decoded
  size_t Chars = 0;
  size_t ByteCount = 0;
};

TCorpus gCorpus;

void AddText(std::string ABytes) {
  std::u16string Text = DecodeUtf8(ABytes, TInvalidBytes::Replace);
  gCorpus.Chars += Text.size();
  gCorpus.ByteCount += ABytes.size();
  gCorpus.Texts.push_back(std::move(Text));
  gCorpus.Bytes.push_back(std::move(ABytes));
}

std::string ReadBytes(const std::filesystem::path& APath) {
  std::ifstream In(APath, std::ios::binary);
  std::string Bytes(static_cast<size_t>(std::filesystem::file_size(APath)), '\0');
  In.read(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  Bytes.resize(static_cast<size_t>(In.gcount()));
  return Bytes;
}

bool IsPascalFile(const std::filesystem::path& APath) {
  std::string Ext = APath.extension().string();
  std::transform(Ext.begin(), Ext.end(), Ext.begin(),
                 [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
  return Ext == ".pas";
}

void LoadCorpus(const std::string& ASource) {
  namespace fs = std::filesystem;
  if (ASource.empty()) {
    std::string Text;
    while (Text.size() < 4'000'000)
      Text += kSampleUnit;
    AddText(std::move(Text));
    return;
  }
  if (fs::is_regular_file(ASource)) {
    AddText(ReadBytes(ASource));
    return;
  }
  std::vector<fs::path> Files;
  for (const auto& Entry : fs::recursive_directory_iterator(ASource))
    if (Entry.is_regular_file() && IsPascalFile(Entry.path())) Files.push_back(Entry.path());
  std::sort(Files.begin(), Files.end());
  for (const fs::path& File : Files)
    AddText(ReadBytes(File));
}

void SetRate(benchmark::State& AState, size_t AUnits, const char* AName) {
  AState.counters[AName] = benchmark::Counter(static_cast<double>(AUnits) * AState.iterations(),
                                              benchmark::Counter::kIsRate);
}

// Runs AScan once for every text of the corpus loaded into AScanner. Each text is lent to the
// scanner by exchange and taken back afterwards, so that no text is copied and the clock runs on.
template <class AScanText>
void ScanCorpus(TScanner& AScanner, AScanText&& AScan) {
  for (std::u16string& Text : gCorpus.Texts) {
    AScanner.SwapText(Text);
    AScan();
    AScanner.SwapText(Text);
  }
}

// The scanner as the report drives it: every token pulled until the text is exhausted.
void BM_Scanner(benchmark::State& AState) {
  TScanner Scanner;
  size_t Tokens = 0;
  for (auto _ : AState) {
    Tokens = 0;
    ScanCorpus(Scanner, [&] {
      do {
        Tokens += Scanner.NextToken().TokenType != ttNone;
      } while (!Scanner.IsEOF());
    });
  }
  SetRate(AState, gCorpus.Chars, "chars/s");
  AState.counters["tokens"] = static_cast<double>(Tokens);
}
BENCHMARK(BM_Scanner)->Unit(benchmark::kMillisecond);

// The literal pull, as the report drives it: only the string literals, with the jump between
// tokens and the runs found by the vectorised search (or, with the argument 0, the plain loop).
void BM_Literals(benchmark::State& AState) {
  TScanner Scanner;
  Scanner.SetVectorSearch(AState.range(0) != 0);
  size_t Literals = 0;
  for (auto _ : AState) {
    Literals = 0;
    ScanCorpus(Scanner, [&] {
      do {
        Literals += Scanner.NextLiteral().TokenType == ttString;
      } while (!Scanner.IsEOF());
    });
  }
  SetRate(AState, gCorpus.Chars, "chars/s");
  AState.counters["literals"] = static_cast<double>(Literals);
}
BENCHMARK(BM_Literals)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Scanning plus formatting and encoding the report lines into the 128-byte output buffer,
// with a sink that only counts the bytes, so no system call is measured.
void BM_Report(benchmark::State& AState) {
  TScanner Scanner;
  size_t Written = 0;
  TTextOutput Out(false, [&Written](const char*, size_t ALength) {
    Written += ALength;
    return 0;
  });
  std::u16string Line;
  for (auto _ : AState) {
    ScanCorpus(Scanner, [&] { PrintStrings(Scanner, Out, Line); });
  }
  Out.Flush();
  benchmark::DoNotOptimize(Written);
  SetRate(AState, gCorpus.Chars, "chars/s");
}
BENCHMARK(BM_Report)->Unit(benchmark::kMillisecond);

// Decoding the file bytes into text, as the file reading does.
void BM_DecodeUtf8(benchmark::State& AState) {
  std::u16string Text;
  for (auto _ : AState) {
    for (const std::string& Bytes : gCorpus.Bytes) {
      Text.clear();
      AppendDecodedUtf8(Bytes, TInvalidBytes::Replace, Text);
      benchmark::DoNotOptimize(Text.data());
    }
  }
  SetRate(AState, gCorpus.ByteCount, "chars/s");
}
BENCHMARK(BM_DecodeUtf8)->Unit(benchmark::kMillisecond);

// A peer for the scanner: the same kinds of token found by one hand-written loop per kind of
// token, with no state objects and no per-character step, collecting text into reused strings
// as the scanner does. It follows the Pascal rules only roughly (no column, no doubled quote,
// no slash-asterisk comment) and exists to show what the state-machine design costs.
void BM_PlainTokenizer(benchmark::State& AState) {
  auto Kind = [](char16_t ACh) {
    if (ACh >= 128) return 0;
    if ((ACh >= u'a' && ACh <= u'z') || (ACh >= u'A' && ACh <= u'Z') || ACh == u'_') return 1;
    if (ACh >= u'0' && ACh <= u'9') return 2;
    if (ACh == u'\'') return 3;
    if (ACh == u'{') return 4;
    if (ACh == u'/') return 5;
    if (std::u16string_view(u"`-=[]\\;,.~!@#$%^&*()+|:<>?\"").find(ACh) !=
        std::u16string_view::npos)
      return 6;
    return 0;
  };
  std::array<std::uint8_t, 128> Kinds{};
  for (char16_t Ch = 0; Ch < 128; ++Ch)
    Kinds[Ch] = static_cast<std::uint8_t>(Kind(Ch));
  auto KindOf = [&Kinds](char16_t ACh) { return ACh < 128 ? Kinds[ACh] : 0; };
  std::u16string Buffer, Token;
  Buffer.reserve(64);
  Token.reserve(64);
  size_t Tokens = 0, Lines = 0;
  for (auto _ : AState) {
    Tokens = 0;
    for (const std::u16string& Text : gCorpus.Texts) {
      const char16_t* P = Text.data();
      const char16_t* End = P + Text.size();
      while (P < End) {
        const char16_t Ch = *P++;
        Lines += Ch == u'\n';
        switch (KindOf(Ch)) {
          case 1:  // identifier
          case 2:  // number
            Buffer.assign(1, Ch);
            while (P < End && (KindOf(*P) == 1 || KindOf(*P) == 2))
              Buffer.push_back(*P++);
            Token.swap(Buffer);
            ++Tokens;
            break;
          case 3:  // literal
            Buffer.clear();
            while (P < End && *P != u'\'')
              Buffer.push_back(*P++);
            ++P;
            Token.swap(Buffer);
            ++Tokens;
            break;
          case 4:  // brace comment
            while (P < End && *P != u'}')
              ++P;
            ++P;
            break;
          case 5:  // line comment or lone slash
            if (P < End && *P == u'/') {
              while (P < End && *P != u'\n')
                ++P;
            } else {
              ++Tokens;
            }
            break;
          case 6:  // special character
            Token.assign(1, Ch);
            ++Tokens;
            break;
        }
      }
    }
    benchmark::DoNotOptimize(Token.data());
  }
  benchmark::DoNotOptimize(Lines);
  SetRate(AState, gCorpus.Chars, "chars/s");
  AState.counters["tokens"] = static_cast<double>(Tokens);
}
BENCHMARK(BM_PlainTokenizer)->Unit(benchmark::kMillisecond);

// The floor: one pass that reads every character and counts the apostrophes.
void BM_ReadEveryChar(benchmark::State& AState) {
  size_t Quotes = 0;
  for (auto _ : AState) {
    for (const std::u16string& Text : gCorpus.Texts) {
      const char16_t* P = Text.data();
      benchmark::DoNotOptimize(P);
      for (size_t I = 0; I < Text.size(); ++I)
        Quotes += P[I] == u'\'';
    }
  }
  benchmark::DoNotOptimize(Quotes);
  SetRate(AState, gCorpus.Chars, "chars/s");
}
BENCHMARK(BM_ReadEveryChar)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::string Source;
  std::vector<char*> Rest;
  for (int I = 0; I < argc; ++I) {
    if (std::strncmp(argv[I], "--source=", 9) == 0)
      Source = argv[I] + 9;
    else
      Rest.push_back(argv[I]);
  }
  LoadCorpus(Source);
  std::cerr << "corpus: " << gCorpus.Texts.size() << " texts, " << gCorpus.Chars << " characters"
            << (Source.empty() ? " (built-in sample)" : " from " + Source) << "\n";
  int Count = static_cast<int>(Rest.size());
  benchmark::Initialize(&Count, Rest.data());
  if (benchmark::ReportUnrecognizedArguments(Count, Rest.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
