// Quarrin: the settings, the banner, the file handler and the one place that catches an error.

#include "Quarrin.h"

#include <new>
#include <stdexcept>

#include "Disk.h"
#include "Errors.h"
#include "Output.h"
#include "PrintString.h"
#include "SearchDir.h"
#include "TreeWalk.h"
#include "Utf8.h"

std::u16string SearchPath;
std::u16string FileExt;

std::u16string ResolveSearchPath(const TPara& APara, const std::u16string& AProgramDir,
                                 const TPathRules& ARules) {
  std::u16string Path = APara.ParameterCount() > 0 ? APara.GetParameter(0) : AProgramDir;
  // Both spellings mean the executable's directory, not the current one.
  if (Path == u"./" || Path == u".\\") Path = AProgramDir;
  return ExtractFilePath(Path, ARules);
}

std::u16string ResolveFileExt(const TPara& APara) {
  std::u16string Ext = APara.GetParameter(1);
  if (Ext.empty()) Ext = u".pas";
  if (Ext.find(u'.') == std::u16string::npos)
    Ext = u"." + Ext;
  else
    Ext = TrimBefore(Ext, u".", true);
  return AsciiLowerCase(Ext);
}

bool ResolveRecursive(const TPara& APara) {
  return APara.HasSwitch(u"Recursive") || APara.HasSwitch(u"R");
}

std::u16string NameLine(const std::u16string& AFullName) {
  constexpr size_t kKept = 61;
  if (AFullName.size() <= kKept) return AFullName;
  size_t From = AFullName.size() - kKept;
  // A cut between the two halves of a surrogate pair would leave half a character: the
  // shortened name then begins after the whole one.
  if (IsLowSurrogate(AFullName[From]) && IsHighSurrogate(AFullName[From - 1])) ++From;
  return u"...." + AFullName.substr(From);
}

void HandleFoundFile(const platform::TDirectory& ADirectory, const std::u16string& APath,
                     const platform::TSearchRec& ASearchRec, bool& /*AStop*/) {
  // Only a name's last extension is compared with FileExt: one of a single dot goes through
  // the walk's extension rule, and one of more dots names no file.
  const std::u16string_view Ext = std::u16string_view(FileExt).substr(1);
  if (Ext.find(u'.') != std::u16string_view::npos || !HasExtension(ASearchRec.Name, Ext)) return;
  std::u16string FullName = APath + ASearchRec.Name;
  StdOut().WriteLn(NameLine(FullName));
  TPrintString::Obj().Execute(ADirectory, ASearchRec.Name, FullName);
  StdOut().WriteLn();
}

namespace {

void WriteBanner(bool ARecursive) {
  TTextOutput& Out = StdOut();
  Out.WriteLn(u"* Path: " + SearchPath);
  Out.WriteLn(u"* Ext: " + FileExt);
  Out.WriteLn(ARecursive ? u"* Recursive: TRUE" : u"* Recursive: FALSE");
  Out.WriteLn();
}

void MainBlock() {
  InitGlobalPara(platform::Arguments());
  SearchPath = ResolveSearchPath(*GlobalPara, ProgramDir(), platform::PathRules());
  FileExt = ResolveFileExt(*GlobalPara);
  bool Recursive = ResolveRecursive(*GlobalPara);
  WriteBanner(Recursive);
  WalkDirectory(SearchPath, Recursive, HandleFoundFile);
  StdOut().Flush();
}

std::u16string ModuleName() {
  std::u16string Path = platform::ExecutablePath();
  return Path.substr(ExtractFilePath(Path, platform::PathRules()).size());
}

// Pending output goes out first so that the report follows everything written before it.
void ReportError(const char* AKind, const std::u16string& AMessage, uint32_t AAddress) {
  try {
    StdOut().Flush();
  } catch (const Exception&) {
    // Output is failing already; the report below says why the run ends.
  }
  std::u16string Report = FormatErrorReport(AKind, AMessage, ModuleName(), AAddress,
                                            std::u16string(platform::LineEnd()));
  platform::WriteStdErr(platform::EncodeErrorReport(Report));
}

}  // namespace

int RunQuarrin() {
  try {
    MainBlock();
    return 0;
  } catch (const Exception& E) {
    ReportError(E.Kind(), E.Message(), E.Address());
  } catch (const std::bad_alloc&) {
    ReportError(kOutOfMemoryKind, u"Out of memory", 0);
  } catch (const std::length_error&) {
    // A string or buffer asked to grow past the most its type can count: memory ran out as
    // surely as when an allocation fails, only sooner on a 32-bit system.
    ReportError(kOutOfMemoryKind, u"Out of memory", 0);
  }
  return 1;
}
