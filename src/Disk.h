// Disk: where the program lives, and the reading of a source file into its text.
//
// ProgramDir names the directory of the running executable, which quarrin walks when no
// directory is given. ReadFileInto reads a whole file into reusable buffers (TReadBuffers) and
// decodes it a piece at a time, so that a large file never needs room for its bytes and its
// text at once; a file that declares its encoding in its first piece (a byte-order mark,
// {$codepage}) is decoded in that one. Both programs read every source file through it:
// quarrin's report (PrintString) and the export's reader (LiteralReader), which hands it a
// file of its own that also checks the bytes as they come.

#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "Errors.h"
#include "Platform.h"
#include "SourceEncoding.h"
#include "Strg.h"

/// The directory that holds the running executable, ending in the path separator.
std::u16string ProgramDir();

/// The directory part of AExecutablePath under ARules, ending in the separator.
std::u16string DirectoryOfExecutable(const std::u16string& AExecutablePath,
                                     const TPathRules& ARules);

/// The size of the pieces in which a file is read and decoded.
inline constexpr size_t kReadPieceSize = size_t{1} << 20;

// The first piece holds all that the search for a declared encoding reads.
static_assert(kReadPieceSize >= kDeclarationWindow);

/// Storage for reading files one after another: one piece of a file's bytes, the decoder, and
/// room for the decoded text. Reused from file to file, so that a run of many files allocates
/// (and the system zero-fills fresh pages) only when a file is larger than every one before it.
class TReadBuffers {
 public:
  /// Buffers that read APieceSize bytes at a time and decode them with ADecoder.
  explicit TReadBuffers(size_t APieceSize = kReadPieceSize,
                        platform::TTextDecoder ADecoder = platform::TTextDecoder())
      : Decoder(std::move(ADecoder)), FPieceSize(APieceSize) {}

  /// The size of a piece.
  size_t PieceSize() const { return FPieceSize; }
  /// Room for one piece after the bytes carried over from the piece before; allocated on
  /// first use and left uninitialised, as every byte is written by a read before it is used.
  char* Piece() {
    if (!FPiece) FPiece.reset(new char[platform::kMaxCarriedBytes + FPieceSize]);
    return FPiece.get();
  }

  /// The decoder of file contents.
  platform::TTextDecoder Decoder;
  /// The decoded text of the file read last; its storage may be exchanged for another's.
  std::u16string Text;
  /// Whether what a file declares (a byte-order mark, {$codepage}) chooses its decoding.
  bool FollowDeclarations = true;
  /// What the file read last declared, when its decoding followed it; dkNone otherwise.
  TDeclaredEncoding Declared;

 private:
  size_t FPieceSize;
  std::unique_ptr<char[]> FPiece;
};

/// Reads the file AFileName through AFile, an unopened file with the Open, Size and Read of
/// platform::TInputFile (the program passes the platform's file, tests a double that fails on
/// cue), and leaves its whole content, decoded from the decoder's code page or the encoding
/// that the file's first piece declares, in ABuffers.Text. Raises EFOpenError when the file
/// cannot be opened, EReadError when it yields fewer bytes than its size, std::bad_alloc when
/// its text cannot be held.
template <class TFile>
void ReadFileInto(TFile& AFile, const std::u16string& AFileName, TReadBuffers& ABuffers) {
  std::u16string Error;
  if (!AFile.Open(AFileName, Error))
    throw EFOpenError(u"Cannot open file \"" + AFileName + u"\". " + TrimSystemMessage(Error));

  // The file is read a piece at a time, each piece decoded onto the text before the next is
  // read, so that only the text and one piece are held at once. No code page the program
  // meets decodes a byte to more than one unit, so room for as many units as the file has
  // bytes is made once, and the text is never regrown (a code page that needs more grows it).
  uint64_t Left = static_cast<uint64_t>(AFile.Size());
  // A text longer than a string can hold (on a 32-bit system a file of a few gigabytes, whose
  // size may not even fit in a size_t) cannot be read: memory has run out.
  if (Left > ABuffers.Text.max_size()) throw std::bad_alloc();
  ABuffers.Text.clear();  // keeps its storage
  ABuffers.Text.reserve(static_cast<size_t>(Left));
  ABuffers.Declared = {};
  char* Piece = ABuffers.Piece();
  size_t Carried = 0;  // bytes of a character cut short at the end of the last piece
  for (bool First = true; Left > 0; First = false) {
    const size_t Want = static_cast<size_t>(std::min<uint64_t>(Left, ABuffers.PieceSize()));
    size_t Filled = 0;
    while (Filled < Want) {
      int64_t Got = AFile.Read(Piece + Carried + Filled, Want - Filled);
      if (Got <= 0) throw EReadError();
      Filled += static_cast<size_t>(Got);
    }
    Left -= Want;
    // What the file declares is found in its first piece, before any of it is decoded.
    if (First) {
      const TDeclaredEncoding Declared = ABuffers.FollowDeclarations
                                             ? FindDeclaredEncoding(std::string_view(Piece, Want))
                                             : TDeclaredEncoding{};
      if (ABuffers.Decoder.Restart(Declared)) ABuffers.Declared = Declared;
    }
    const size_t Have = Carried + Want;
    const size_t Taken =
        ABuffers.Decoder.Decode(std::string_view(Piece, Have), Left == 0, ABuffers.Text);
    Carried = Have - Taken;
    std::memmove(Piece, Piece + Taken, Carried);
  }
}

/// ReadFileInto through the platform's file.
void ReadFileInto(const std::u16string& AFileName, TReadBuffers& ABuffers);

/// ReadFileInto through the platform's file AName directly inside ADirectory, as the walk found
/// it; AFileName is its full path as the program shows it, and in the message of an error.
void ReadFileInto(const platform::TDirectory& ADirectory, const std::u16string& AName,
                  const std::u16string& AFileName, TReadBuffers& ABuffers);
