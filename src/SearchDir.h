// SearchDir: quarrin's directory walk.
//
// Calls back once for every entry that is not a directory, depth first and pre-order, in the
// system's enumeration order, unsorted, links to directories followed: the walk of TreeWalk.h
// by quarrin's rules. The directory the walk starts at must be readable; subdirectories that
// cannot be read are passed over, and none is entered twice on one path, so links back up the
// tree cannot make the walk endless, nor does one that holds the top directory (its parent
// and so on up to the root) lead the walk out of the tree.

#pragma once

#include <functional>
#include <string>

#include "Platform.h"

/// The walk's callback: ADirectory is the directory being walked, held open by the walk, from
/// which the file can be opened by its name; APath is its path as the walk shows it, ending
/// in a delimiter; setting AStop ends the enumeration of that directory.
using TFileFoundProc =
    std::function<void(const platform::TDirectory& ADirectory, const std::u16string& APath,
                       const platform::TSearchRec& ASearchRec, bool& AStop)>;

/// Walks APath, descending into subdirectories when ARecursive, and calls AOnFile for
/// every file. Raises EDirOpenError when APath itself cannot be enumerated.
void WalkDirectory(const std::u16string& APath, bool ARecursive, const TFileFoundProc& AOnFile);
