// LiteralReader: one file's literals as records, read and scanned as quarrin reads and scans
// them, and handed to a sink.
//
// A file is read whole and decoded before any of its records is written, so a file that
// cannot be read gives no records at all. Its codeset is the one the settings force, or else
// the one it declares (a byte-order mark, {$codepage}), or else UTF-8 where all its bytes are
// valid UTF-8, or else the fallback codeset.
//
// Each literal's record names the string constant it is a piece of (its group within the
// file, the constant's whole text on its first piece, its resourcestring key); the records of
// a constant that the settings' --resourcestrings choice leaves out are not written. The sink
// gets the file's constants after its records.
//
// A unit that includes files ({$I name}) is followed by the resourcestrings of each file it
// includes, found as the compiler finds them and keyed by the unit, as though they were a file
// of their own (TSourceFile::Included) that holds its resourcestrings alone; a file included
// there is read the same way in its turn. A form file (.lfm) is read for its texts as Lazarus
// translates them (FormTexts.h); one in binary form is not read.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "Constants.h"
#include "Disk.h"
#include "ExportSettings.h"
#include "GroupNumbers.h"
#include "Includes.h"
#include "Platform.h"
#include "Record.h"
#include "RecordSink.h"
#include "Scanner.h"

/// What the reader has read so far.
struct TReadCounts {
  int64_t Files = 0;         ///< files read
  int64_t Bytes = 0;         ///< their bytes
  int64_t Literals = 0;      ///< records written
  int64_t OpenLiterals = 0;  ///< of them, literals left open at the end of a file

  /// Adds AOther's counts to these.
  TReadCounts& operator+=(const TReadCounts& AOther);
  /// What these count beyond AEarlier, counts of the same reader taken before.
  TReadCounts Since(const TReadCounts& AEarlier) const;
};

/// The whole of a file that has no size (standard input, a pipe, a device), read once and held,
/// since it cannot be read a second time in another codeset.
struct TStreamBytes {
  bool StandardInput = false;  ///< the file being decoded is standard input
  bool Held = false;           ///< Bytes holds the whole of the file being decoded
  std::string Bytes;           ///< its bytes
};

/// Reads files one after another through one scanner and one set of buffers.
class TLiteralReader {
 public:
  /// A reader with ASettings' codesets that writes to ASink, and shares what it learns of
  /// include files through AIncludeFiles (a set of its own when null).
  TLiteralReader(const TExportSettings& ASettings, TRecordSink& ASink,
                 TIncludeFiles* AIncludeFiles = nullptr);

  /// Reads the file AName in ADirectory (or, without one, the file AName by its path), whose
  /// records show the path AShown, and writes its records; false, with the reason in AError
  /// and nothing written, when it cannot be read.
  bool Export(const platform::TDirectory* ADirectory, const std::u16string& AName,
              const std::u16string& AShown, std::u16string& AError);
  /// Reads standard input to its end as one file, whose records show the path AShown (which
  /// also tells a form file, and where its include files are), and writes its records; false,
  /// with the reason in AError and nothing written, when it cannot be read.
  bool ExportStandardInput(const std::u16string& AShown, std::u16string& AError);
  /// What has been read so far.
  const TReadCounts& Counts() const { return FCounts; }
  /// True when the file Export could not export ran out of memory before any of its records
  /// was written, and is no stream, so that it may be read again once more memory is free.
  bool MayReadAgainAlone() const { return FOutOfMemory && !FReadStream; }

 private:
  /// Reads and decodes the file into FBuffers.Text, with FFile's encoding; false with AError
  /// when it cannot be read. AWhole reads a file by its path to its end whatever it is (a
  /// FIFO, a device); otherwise what has no size is read as empty.
  bool Decode(const platform::TDirectory* ADirectory, const std::u16string& AName,
              std::u16string& AError, bool AWhole = false);
  /// Decode, but for letting go of a stream's bytes.
  bool DecodeIn(const platform::TDirectory* ADirectory, const std::u16string& AName, bool AWhole,
                std::u16string& AError);
  /// Writes the resourcestrings of the files that the text read last includes, for the unit
  /// AUnit, the includer shown as AIncluder, at the depth ADepth of inclusion.
  void ExportIncludes(const TIncludes& AIncludes, const std::u16string& AIncluder,
                      const std::u16string& AUnit, int ADepth);
  /// The path of the include file AName of the file AIncluder; empty when there is none.
  std::u16string FindInclude(const std::u16string& AName, const std::u16string& AIncluder);
  /// Writes the resourcestrings of the include file at APath, whose normal path is ANormal,
  /// for the unit AUnit, and follows the files it includes.
  void ExportInclude(const std::u16string& APath, const std::u16string& ANormal,
                     const std::u16string& AUnit, int ADepth);
  /// Reads the file AName into FBuffers.Text, with FFile's encoding; false with AError when it
  /// fails.
  bool Read(const platform::TDirectory* ADirectory, const std::u16string& AName, bool AWhole,
            platform::TTextDecoder& ADecoder, bool ACheckUtf8, bool& AValidUtf8,
            std::u16string& AError);
  /// Writes the records of the text in FBuffers.Text, and reads its include directives; false,
  /// with nothing written, when there is not enough memory to find its constants.
  bool WriteRecords();
  /// Reads the include directives and the constants of the text the scanner holds; false when
  /// memory ran out.
  bool FindAll();
  /// Gives the text back from the scanner, and its room to the system when it is large.
  void ReleaseText();
  /// Finds the constants of the text loaded into the scanner, and leaves it at the text's
  /// start: where the sink takes no list, without the literals that are constants of their own.
  void FindConstants();
  /// Fills FRecord's group, value and key, the file's literal AIndex, and sets FKept: a kept
  /// constant's first piece opens the file's next group.
  void Place(std::size_t AIndex);
  /// Writes the records of the file's literals, as the search for its constants listed them,
  /// that the settings keep.
  void WriteLiterals();
  /// WriteLiterals where the list of literals overflowed: the literals pulled from the text.
  void PullLiterals();
  /// Writes the record of the literal left open at the end of the text, if it is kept, the
  /// file's literal AIndex.
  void WriteOpenLiteral(std::size_t AIndex);
  /// Writes the record of the literal whose opening quote is at ALine, ACol and whose closing
  /// quote is at AEnd (or would be, unless AClosed); FRecord already holds its text, group and
  /// value.
  void WriteLiteral(int64_t ALine, int64_t ACol, TTextPosition AEnd, bool AClosed);

  const TExportSettings& FSettings;
  TRecordSink& FSink;
  TScanner FScanner;
  TConstants FConstants;      // the file's constants
  TLiteralList FLiterals;     // and its literals
  std::size_t FConstant = 0;  // the one that holds the literal being written, or after
  TFileGroups FGroups;        // the file's groups so far
  bool FKept = true;          // whether the literal being written is kept
  TReadBuffers FBuffers;
  TStreamBytes FStream;  // standard input or a pipe being decoded
  platform::TTextDecoder FUtf8;
  platform::TTextDecoder FChosen;  // the forced codeset, or the fallback
  TSourceFile FFile;
  TLiteralRecord FRecord;
  TReadCounts FCounts;
  int64_t FLastSize = 0;
  std::string FFirstBytes;         // the first bytes of the file read last
  bool FForm = false;              // the file is a form file (.lfm)
  bool FHadKeys = false;           // the file read last had resourcestrings
  std::u16string FIncludeLeftOut;  // an include file of the unit that memory left out
  bool FOutOfMemory = false;       // the file read last ran out of memory, nothing written
  bool FReadStream = false;        // the file decoded last was a stream, which is read once
  bool FIncludesKnown = false;     // and FIncludes holds all the files it includes
  int64_t FSerial = 0;             // the files written so far, included files too
  std::u16string FDefaultUnit;     // the unit the keys of a text without a heading are keyed by
  TIncludes FIncludes;             // what the text read last includes
  std::vector<std::u16string> FIncluded;  // the includes being read, for a file that includes
                                          // itself
  TIncludeFiles FOwnIncludeFiles;         // when the run shares none among its readers
  TIncludeFiles& FIncludeFiles;
};

/// The path as records show it (UTF-8, U+FFFD for what does not decode) and, when something
/// did not decode, the name's bytes; AFile gets both.
void DescribePath(const std::u16string& AShown, TSourceFile& AFile);
