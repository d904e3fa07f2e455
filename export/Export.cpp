// Export: the driver of quarrin-export.

#include "Export.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <new>

#include "BlockOutput.h"
#include "CsvWriter.h"
#include "JsonLinesWriter.h"
#include "LiteralReader.h"
#include "Options.h"
#include "Platform.h"
#include "PoSink.h"
#include "Strg.h"
#include "TreeWalk.h"
#include "Utf8.h"

namespace {

constexpr int kStatusRead = 0;
constexpr int kStatusLeftOut = 1;
constexpr int kStatusUsage = 2;

// Writes "quarrin-export: AText" as one line on standard error.
void Complain(std::u16string_view AText) {
  std::u16string Line = u"quarrin-export: ";
  Line += AText;
  Line += platform::LineEnd();
  platform::WriteStdErr(platform::EncodeErrorReport(Line));
}

void Complain(std::u16string_view APath, std::u16string_view AReason) {
  std::u16string Text(APath);
  Text += u": ";
  Text += AReason;
  Complain(Text);
}

std::u16string Widen(const std::string& AText) {
  return DecodeUtf8(AText, TInvalidBytes::Replace);
}

std::unique_ptr<TRecordSink> MakeSink(const TExportSettings& ASettings, TBlockOutput& AOutput) {
  switch (ASettings.Format) {
    case TExportFormat::efCsv:
      return std::make_unique<TCsvWriter>(AOutput);
    case TExportFormat::efPo:
      return std::make_unique<TPoSink>(AOutput, ASettings.ResourceStrings);
    case TExportFormat::efJsonLines:
      break;
  }
  return std::make_unique<TJsonLinesWriter>(AOutput);
}

// The summary of --stats.
void WriteStats(const TReadCounts& ARead, const TWalkCounts& AWalk, int64_t AUnreadableFiles,
                double ASeconds) {
  char Text[1024];
  std::snprintf(
      Text, sizeof Text,
      "%lld files read, %lld directories read; left out: %lld files and %lld "
      "directories excluded, %lld files of other extensions, %lld links to "
      "directories not followed, %lld directories already on the path, %lld files "
      "and %lld directories unreadable; %lld literals, %lld of them left open; "
      "%lld bytes; %.3f s",
      static_cast<long long>(ARead.Files), static_cast<long long>(AWalk.Directories),
      static_cast<long long>(AWalk.ExcludedFiles),
      static_cast<long long>(AWalk.ExcludedDirectories), static_cast<long long>(AWalk.OtherFiles),
      static_cast<long long>(AWalk.LinksNotFollowed), static_cast<long long>(AWalk.Loops),
      static_cast<long long>(AUnreadableFiles), static_cast<long long>(AWalk.UnreadableDirectories),
      static_cast<long long>(ARead.Literals), static_cast<long long>(ARead.OpenLiterals),
      static_cast<long long>(ARead.Bytes), ASeconds);
  Complain(Widen(Text));
}

// One run over the PATHs of ASettings.
class TExportRun {
 public:
  explicit TExportRun(const TExportSettings& ASettings)
      : FSettings(ASettings),
        FSink(MakeSink(ASettings, FOutput)),
        FReader(ASettings, *FSink),
        FWalk(
            ASettings,
            [this](const platform::TDirectory& ADirectory, const std::u16string& AName,
                   const std::u16string& APath) { ReadFile(&ADirectory, AName, APath); },
            [this](const std::u16string& APath, const std::u16string& AReason) {
              Complain(APath, AReason);
              FLeftOut = true;
            }) {}

  // The exit status of the run.
  int Run() {
    const auto Start = std::chrono::steady_clock::now();
    if (!CheckPaths()) return kStatusUsage;
    try {
      FSink->Begin();
      for (const std::u16string& Path : FSettings.Paths)
        ReadPath(Path);
      FSink->End();
      FOutput.Flush();
    } catch (const EOutputClosed&) {
      return kStatusRead;
    } catch (const EInOutError& AError) {
      Complain(u"standard output", AError.Message());
      return kStatusUsage;
    }
    if (FSettings.Stats) {
      const std::chrono::duration<double> Seconds = std::chrono::steady_clock::now() - Start;
      WriteStats(FReader.Counts(), FWalk.Counts(), FUnreadableFiles, Seconds.count());
    }
    return FLeftOut ? kStatusLeftOut : kStatusRead;
  }

 private:
  // Every PATH must name something before anything is read.
  bool CheckPaths() {
    bool AllThere = true;
    for (const std::u16string& Path : FSettings.Paths) {
      std::u16string Error;
      if (platform::KindOfPath(Path, Error) == platform::TPathKind::pkMissing) {
        Complain(Path, u"no such file or directory");
        AllThere = false;
      }
    }
    return AllThere;
  }

  void ReadPath(const std::u16string& APath) {
    std::u16string Error;
    switch (platform::KindOfPath(APath, Error)) {
      case platform::TPathKind::pkDirectory:
        FWalk.Walk(APath);
        break;
      case platform::TPathKind::pkFile:
        ReadFile(nullptr, APath, APath);
        break;
      case platform::TPathKind::pkMissing:
        Complain(APath, u"no such file or directory");
        FLeftOut = true;
        break;
      case platform::TPathKind::pkUnknown:
        Complain(APath, TrimSystemMessage(Error));
        FLeftOut = true;
        break;
    }
  }

  // Reads the file AName in ADirectory (by its path when there is none), shown as APath.
  void ReadFile(const platform::TDirectory* ADirectory, const std::u16string& AName,
                const std::u16string& APath) {
    std::u16string Error;
    if (FReader.Export(ADirectory, AName, APath, Error)) return;
    Complain(APath, Error);
    ++FUnreadableFiles;
    FLeftOut = true;
  }

  const TExportSettings& FSettings;
  TBlockOutput FOutput;
  std::unique_ptr<TRecordSink> FSink;
  TLiteralReader FReader;
  TTreeWalk FWalk;
  int64_t FUnreadableFiles = 0;
  bool FLeftOut = false;
};

// Writes AText to standard output for --help and --version.
int WriteText(const std::string& AText) {
  TBlockOutput Output;
  Output.Bytes() = AText;
  try {
    Output.Flush();
  } catch (const EOutputClosed&) {
  } catch (const EInOutError& AError) {
    Complain(u"standard output", AError.Message());
    return kStatusUsage;
  }
  return kStatusRead;
}

}  // namespace

int RunExport(const std::vector<std::u16string>& AArguments) {
  const TCommand Command = ParseCommandLine(AArguments, platform::PathRules().Separator);
  switch (Command.Kind) {
    case TCommandKind::ckHelp:
    case TCommandKind::ckVersion:
      return WriteText(Command.Text);
    case TCommandKind::ckUsageError:
      Complain(Widen(Command.Text) + u" (see --help)");
      return kStatusUsage;
    case TCommandKind::ckRun:
      break;
  }
  try {
    return TExportRun(Command.Settings).Run();
  } catch (const std::bad_alloc&) {
    Complain(u"out of memory");
    return kStatusUsage;
  }
}
