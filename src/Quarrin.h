// Quarrin: the main program. It resolves the settings from the command line,
// prints the banner, walks the tree and reports the string literals of every
// file with the wanted extension; an error that escapes ends the run with a
// report on standard error.

#pragma once

#include <string>

#include "Para.h"
#include "Platform.h"
#include "Strg.h"

/// The directory to walk: empty, or ending in a path delimiter.
extern std::u16string SearchPath;
/// The wanted extension: lower case, beginning with `.`.
extern std::u16string FileExt;

/// The directory to walk for APara: its first parameter or AProgramDir, cut down to its
/// directory part under ARules; "./" and ".\" stand for AProgramDir.
std::u16string ResolveSearchPath(const TPara& APara, const std::u16string& AProgramDir,
                                 const TPathRules& ARules);

/// The wanted extension for APara: its second parameter or ".pas", from its first dot on
/// (or with a dot put in front), lower-cased.
std::u16string ResolveFileExt(const TPara& APara);

/// True when APara has the switch -R or -Recursive.
bool ResolveRecursive(const TPara& APara);

/// The name line of a file: the full name, or beyond 61 characters "...." and its last 61
/// (60 where the 61st from the end is the second half of a surrogate pair).
std::u16string NameLine(const std::u16string& AFullName);

/// The walk's callback: reports the file ASearchRec in APath, opened from ADirectory, when its
/// extension is FileExt.
void HandleFoundFile(const platform::TDirectory& ADirectory, const std::u16string& APath,
                     const platform::TSearchRec& ASearchRec, bool& AStop);

/// Runs the whole program on the process's command line and returns the exit status:
/// 0 after a normal run, 1 after an error, whose report is on standard error.
int RunQuarrin();
