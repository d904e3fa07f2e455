// ExportSettings: what one run of the export does, parsed once from the command line into a
// plain value. The walk, the readers and the writers take this value and never see the
// command line.

#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Constants.h"
#include "Glob.h"
#include "PoWriter.h"

/// The output formats.
enum class TExportFormat { efJsonLines, efCsv, efPo };

/// A codeset as the user named it and as the system's decoder takes it.
struct TCodeset {
  /// The name shown in the records: the user's, lowered.
  std::string Name;
  /// What platform::TTextDecoder takes for it.
  std::string CodePage;
};

/// The settings of one run.
struct TExportSettings {
  /// The paths to read, as given; the current directory when none was given.
  std::vector<std::u16string> Paths;
  /// The extensions a walk reads: lower case, without the dot.
  std::vector<std::u16string> Extensions;
  /// What the walk leaves out.
  std::vector<TGlob> Excludes;
  /// Follow links to directories.
  bool Follow = false;
  /// The output format.
  TExportFormat Format = TExportFormat::efJsonLines;
  /// Every file is decoded in Forced when this is set; otherwise each file as it declares
  /// itself, else as UTF-8 where it is valid UTF-8, else in Fallback.
  bool ForceEncoding = false;
  /// The codeset of every file when ForceEncoding.
  TCodeset Forced;
  /// The codeset of a file that declares none and is not valid UTF-8.
  TCodeset Fallback;
  /// Which string constants are exported, in every format.
  TResourceStrings ResourceStrings = TResourceStrings::rsAll;
  /// The order of a catalogue's entries.
  TPoOrder Sort = TPoOrder::poSource;
  /// The template a catalogue updates (--update): read for its contexts before the run, and
  /// replaced by the new one; empty for none.
  std::u16string UpdateFile;
  /// The file the output replaces once the run has ended well (-o, or --update's); empty for
  /// standard output.
  std::u16string OutputFile;
  /// The contexts of the template being updated, by key, read before the run.
  std::unordered_map<std::string, std::string> KeptContexts;
  /// A file that lists further paths (- for standard input), read before the walk; empty
  /// for none.
  std::u16string FilesFrom;
  /// The paths of FilesFrom end in NUL rather than a line break.
  bool Null = false;
  /// The path that records show for standard input (the path -).
  std::u16string StdinName = u"<stdin>";
  /// The directories where an include file is looked for after the including file's own.
  std::vector<std::u16string> IncludeDirs;
  /// Write a summary on standard error at the end.
  bool Stats = false;
  /// The number of workers that read the files (one: the run's own thread reads them).
  unsigned Threads = 1;
};

/// The extensions a walk reads when none are given.
inline constexpr std::u16string_view kDefaultExtensions = u"pas,pp,inc,lpr,dpr,lfm";

/// The codeset a file is read in when none is given and it is not valid UTF-8.
inline constexpr std::string_view kDefaultFallbackEncoding = "cp1252";

/// Appends the extensions of AList (comma-separated; letter case and a leading dot free) to
/// AExtensions, lowered and without the dot, each once. Returns false, having added nothing,
/// when an entry is empty.
bool AddExtensions(std::u16string_view AList, std::vector<std::u16string>& AExtensions);
