// Record: one exported literal as a plain value, and the file it was found in.
//
// The reader fills a TSourceFile once per file and a TLiteralRecord per literal; every writer
// (JSON Lines, CSV, and whatever comes next) reads the same two values and nothing else.
//
// A record's group is numbered within its file, from 1, since a file's records are made from
// the file alone. A sink numbers the groups on through the files it writes; where a worker of
// the parallel stage held the records, the run's numbers are filled in as its bytes are
// appended in the files' order (GroupNumbers.h).

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

/// The file a literal was found in, as every record of it shows it.
struct TSourceFile {
  /// The path as given on the command line and the path below it, as UTF-8; bytes of the
  /// name that do not decode are U+FFFD here.
  std::string Path;
  /// The name's own bytes when some of them do not decode (then Path lost them); empty when
  /// Path is the name exactly.
  std::string PathBytes;
  /// The codeset the file was decoded with, as the user may name it again.
  std::string Encoding;
  /// A number of this file's own among those its reader read (1 for the first), by which a
  /// writer tells that records of another file begin.
  int64_t Serial = 0;
  /// True for an include file read for the resourcestrings of a unit that includes it: its
  /// records are those of its resourcestrings alone, keyed by that unit.
  bool Included = false;
};

/// One string literal of a file.
struct TLiteralRecord {
  /// The file it is in; never null while the record is written.
  const TSourceFile* File = nullptr;
  /// Line of the opening quote, from 1.
  int64_t Line = 0;
  /// Column of the opening quote, from 1, in UTF-16 units.
  int64_t Column = 0;
  /// Line of the closing quote; for a literal left open, of the end of the file.
  int64_t EndLine = 0;
  /// Column of the closing quote; for a literal left open, just past the file's last
  /// character, where the closing quote would stand.
  int64_t EndColumn = 0;
  /// False for a literal still open at the end of the file.
  bool Closed = true;
  /// The literal's value (a doubled quote as one), as the scanner gives it (valid while the
  /// record is written).
  std::u16string_view Text;
  /// The number of the string constant it is a piece of, within its file, from 1: the same
  /// for every piece of one constant. A literal left open is a constant of its own.
  int64_t Group = 0;
  /// True on the constant's first piece, the one that carries Value.
  bool First = true;
  /// The constant's whole text: its pieces' values joined (valid while the record is written).
  std::u16string_view Value;
  /// The key of the resourcestring the constant is the value of; empty when it is none.
  std::u16string_view ResourceKey;
};
