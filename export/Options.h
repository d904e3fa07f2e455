// Options: quarrin-export's options, parsed once into its settings (with CLI11).

#pragma once

#include <string>
#include <vector>

#include "ExportSettings.h"

/// What a command line asks for.
enum class TCommandKind { ckRun, ckHelp, ckVersion, ckUsageError };

/// A parsed command line.
struct TCommand {
  /// What is asked for.
  TCommandKind Kind = TCommandKind::ckRun;
  /// The settings of a run.
  TExportSettings Settings;
  /// The usage text, the version line, or what is wrong with the command line (one line).
  std::string Text;
};

/// Parses AArguments (without the program's name); ASeparator is the system's path separator.
TCommand ParseCommandLine(const std::vector<std::u16string>& AArguments, char16_t ASeparator);
