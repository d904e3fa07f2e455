// ExportSettings: what one run of the export does, parsed once from the command line into a
// plain value. The walk, the readers and the writers take this value and never see the
// command line.

#pragma once

#include <string>
#include <string_view>
#include <vector>

/// The output formats.
enum class TExportFormat { efJsonLines, efCsv };

/// The settings of one run.
struct TExportSettings {
  /// The paths to read, as given (UTF-16); the current directory when none was given.
  std::vector<std::u16string> Paths;
  /// The extensions a walk reads: lower case, without the dot.
  std::vector<std::u16string> Extensions;
  /// The globs of what is left out.
  std::vector<std::u16string> Excludes;
  /// Follow links to directories.
  bool Follow = false;
  /// The output format.
  TExportFormat Format = TExportFormat::efJsonLines;
  /// The codeset every file is decoded in; empty for the per-file choice.
  std::string Encoding;
  /// The codeset of a file that declares none and is not valid UTF-8, when Encoding is empty.
  std::string FallbackEncoding = "cp1252";
  /// Write a summary on standard error at the end.
  bool Stats = false;
};

/// The extensions a walk reads when none are given.
inline constexpr std::u16string_view kDefaultExtensions = u"pas,pp,inc,lpr,dpr";

/// Appends the extensions of AList (comma-separated; letter case and a leading dot free) to
/// AExtensions, lowered and without the dot, each once. Returns false, having added nothing,
/// when an entry is empty.
bool AddExtensions(std::u16string_view AList, std::vector<std::u16string>& AExtensions);
