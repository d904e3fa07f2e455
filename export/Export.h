// Export: the main program of quarrin-export. It parses the command line into the settings,
// reads every PATH (a directory walked, a file read whatever its extension) and writes the
// records of every literal; what cannot be read is reported on standard error and passed
// over.
//
// Exit status: 0 when everything was read (or the reader closed the output), 1 when a file or
// directory was left out because it could not be read, 2 for a usage error, a PATH that does
// not exist, or output that cannot be written, 130 when the user interrupted the run (Ctrl-C),
// which then ends between two records.

#pragma once

#include <string>
#include <vector>

/// Runs the export on AArguments (without the program's name) and returns the exit status.
int RunExport(const std::vector<std::u16string>& AArguments);
