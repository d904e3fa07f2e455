// Platform: the operating-system services the program uses, behind one interface.
//
// Each system implements it in a file per concern, named for the concern and the system
// (Codeset-posix.cpp and Codeset-win32.cpp, and so on): the conversions between text and the
// system's code pages, the process's start-up and arguments, the standard streams, and the
// file system. What a system's files share is in Platform-posix.h or Platform-win32.h. No
// other file includes an OS header. Paths, line ends and code pages differ between the
// systems and are only known here.

#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "SourceEncoding.h"
#include "Strg.h"

namespace platform {

/// Prepares the process (locale, signals, standard handles) and keeps the arguments that
/// main received; called once, first thing in main.
void Startup(int argc, char** argv);

/// What the user's interrupt calls: it must be async-signal-safe (set a lock-free flag, say).
using TInterruptHandler = void (*)() noexcept;

/// From now on an interrupt from the user (Ctrl-C) or a request to end (SIGTERM and SIGHUP on
/// POSIX, the console's Ctrl-Break on Windows) calls AHandler instead of ending the process,
/// which then ends when it sees fit, with InterruptStatus.
void OnInterrupt(TInterruptHandler AHandler);

/// The exit status a shell shows for the process that the last interrupt ended: 128 and the
/// signal's number (130 for Ctrl-C, 143 for SIGTERM, 129 for SIGHUP); 130 before any.
int InterruptStatus() noexcept;

/// Tells the system's allocator that the process runs many threads that each grow and reuse
/// buffers of megabytes: it keeps the memory it was given rather than handing it back and
/// asking again, since each such call stalls every thread's page faults; only a block of more
/// than a few megabytes (a large file's text) has a mapping of its own, given back when it is
/// freed. Nothing where the allocator has no such settings.
void KeepMemoryForThreads();

/// Tells the allocator that the process's work is done: from now on what is freed goes back to
/// the system, by the thread that frees it, so that threads that free their memory at once
/// hand it back side by side rather than leaving it all to the process's exit, which gives a
/// process's pages back one after another. Nothing where the allocator has no such settings.
void GiveMemoryBack();

/// Gives the memory the allocator holds free, in every thread's heap, back to the system now:
/// before a large piece of work that has to fit alone. Nothing where the allocator cannot.
void TrimMemory();

/// How many processors the process may run on, at least one: those its affinity mask allows
/// (the system's count where the mask cannot be read), and on Linux no more than the CPU
/// quota of its control group and of the groups above it allows (see CpuQuota.h). Threads
/// beyond that only take turns on the same processors.
unsigned AllowedProcessors() noexcept;

/// Makes room for ADescriptors files and directories open at once, before any thread starts:
/// raises the process's limit towards that many where the system allows it, and grows the
/// table that holds them now, since growing it while threads run stalls the process for
/// milliseconds each time. Returns how many the process may hold open (SIZE_MAX where the
/// system sets no such limit on what the walk holds).
size_t ReserveDescriptors(size_t ADescriptors);

/// The command-line arguments after the program's own name, already split.
std::vector<std::u16string> Arguments();

/// The full path of the running executable.
std::u16string ExecutablePath();

/// The path rules of this platform.
const TPathRules& PathRules();

/// The line end of standard output and the error report.
std::u16string_view LineEnd();

/// The most bytes that TTextDecoder::Decode leaves for the next piece.
inline constexpr size_t kMaxCarriedBytes = 16;

/// Decodes file contents from a code page into text, a piece of the file at a time. Bytes
/// that are not valid in the code page become its replacement character; the text is exactly
/// what decoding the whole file in one go gives, wherever the pieces are cut. A file that
/// declares its encoding (see SourceEncoding.h) is decoded in that one instead, where the
/// system can convert it.
class TTextDecoder {
 public:
  /// A decoder from the system code page, as it is when the first file is decoded.
  TTextDecoder();
  /// A decoder from the code page ACodePage: a codeset name such as "EUC-JP" on POSIX, a code
  /// page number such as "932" on Windows.
  explicit TTextDecoder(const std::string& ACodePage);
  TTextDecoder(TTextDecoder&&) noexcept = default;
  TTextDecoder& operator=(TTextDecoder&&) noexcept = default;
  ~TTextDecoder() = default;

  /// Starts a new file in the decoder's own code page: nothing of the one before (such as a
  /// shift state) carries over.
  void Restart();
  /// Starts a new file, as Restart() does, that declares ADeclared: a byte-order mark makes it
  /// UTF-8 or UTF-16 in the mark's byte order, and a code page that FindCodePage knows and the
  /// system converts makes it that one. Returns false, and keeps the decoder's own code page,
  /// when the file declares nothing or a code page the system cannot convert.
  bool Restart(const TDeclaredEncoding& ADeclared);
  /// Appends the decoding of ABytes, the next piece of the file, to AText, and returns how
  /// many of its bytes it took: all of them when ALast, otherwise all but at most
  /// kMaxCarriedBytes of a character cut short, which must begin the next piece.
  size_t Decode(std::string_view ABytes, bool ALast, std::u16string& AText);

 private:
  struct TImpl;  // each platform's own conversion state
  // Deletes the state where its type is known, so that moving and destroying a decoder need
  // not know it.
  struct TImplDelete {
    void operator()(TImpl* AImpl) const noexcept;
  };
  std::unique_ptr<TImpl, TImplDelete> FImpl;
};

/// Encodes text for standard output (to the console's code page when AConsole), with the
/// code page's default character for what it cannot represent. Appends to ABytes.
void AppendEncodedOutput(std::u16string_view AText, bool AConsole, std::string& ABytes);

/// True when AppendEncodedOutput turns every ASCII character into the one byte of the same
/// value, so that output can take ASCII text without converting it.
bool OutputKeepsAscii(bool AConsole);

/// Encodes the error report for standard error.
std::string EncodeErrorReport(std::u16string_view AText);

/// True when standard output is a console (a terminal).
bool StdOutIsConsole();

/// Writes of up to this many bytes reach standard output in one system call.
inline constexpr size_t kMaxStdOutWrite = 32 * 1024;

/// Writes all of ABytes to standard output; returns 0, or a code for WriteErrorMessage.
int WriteStdOut(const char* ABytes, size_t ALength);

/// The message of the output error that WriteStdOut returned as ACode.
std::u16string WriteErrorMessage(int ACode);

/// Points standard output at a new file in the directory of APath, under a temporary name of
/// its own, so that the output takes APath's place only once it is whole (KeepOutput); false,
/// with the system's text in AError, when that file cannot be made.
bool SendOutputBeside(const std::u16string& APath, std::u16string& AError);

/// Puts the file that SendOutputBeside made in the place of its path, with the permissions of
/// the file it replaces; false, with the system's text in AError, when it cannot (the file is
/// removed then).
bool KeepOutput(std::u16string& AError);

/// Removes the file that SendOutputBeside made, if any: the file at its path stays as it was.
void DropOutput();

/// Reads standard input to its end into ABytes; false, with the system's text in AError, when
/// it cannot be read.
bool ReadStandardInput(std::string& ABytes, std::u16string& AError);

/// The name that ABytes, a line of a list of paths (a file's, or a program's output), stands
/// for: on POSIX the name's own bytes, as the system stores them; on Windows UTF-8.
std::u16string NameOfListed(std::string_view ABytes);

/// Writes ABytes to standard error, ignoring failures: it is the last thing a failing run does.
void WriteStdErr(std::string_view ABytes);

class TDirectory;

/// From now on every file is opened for reading shared with everyone, as most programs that read
/// files open them: without a lock on POSIX, and on Windows letting others read, write and
/// delete it meanwhile. Until then a file is locked against everyone else while it is open.
/// Called once, before any file is opened.
void ReadFilesShared();

/// One file opened for reading, locked against everyone else while it is open unless files are
/// read shared (ReadFilesShared).
class TInputFile {
 public:
  TInputFile() = default;
  TInputFile(const TInputFile&) = delete;
  TInputFile& operator=(const TInputFile&) = delete;
  ~TInputFile();

  /// Opens an existing file by its whole path; on failure returns false and sets AError to
  /// the system's text. Something without a size (a FIFO, a device) is opened without
  /// waiting for it, so that it cannot hang the run.
  bool Open(const std::u16string& AFileName, std::u16string& AError);
  /// Opens an existing file by its whole path to be read to its end, whatever it is: a FIFO
  /// waits here for a writer, as a program that reads it does. On failure returns false and
  /// sets AError to the system's text.
  bool OpenStream(const std::u16string& AFileName, std::u16string& AError);
  /// Opens the existing file AName, as the enumeration returned it, directly inside
  /// ADirectory; on failure returns false and sets AError to the system's text.
  bool Open(const TDirectory& ADirectory, const std::u16string& AName, std::u16string& AError);
  /// True when the open file has a size: a file on a disk, not a pipe or a device.
  bool HasSize();
  /// The size of the open file in bytes (0 for something that has no size, such as a pipe).
  int64_t Size();
  /// Reads up to ALength bytes; returns the number read, 0 at the end, -1 on failure.
  int64_t Read(char* ABuffer, size_t ALength);

 private:
  intptr_t FHandle = -1;
};

/// The attribute bit of a directory entry that marks a directory.
inline constexpr uint32_t faDirectory = 0x10;

/// The attribute bit of a directory entry that marks a file changed since it was last backed
/// up; every entry on POSIX that is no directory has it, as new files on Windows do.
inline constexpr uint32_t faArchive = 0x20;

/// The attribute bit of a directory entry that is a link to elsewhere: a symbolic link, and on
/// Windows a junction or a mounted folder too. Such an entry also has faDirectory when what it
/// leads to is a directory.
inline constexpr uint32_t faReparsePoint = 0x400;

/// The attribute bit of a directory entry that is neither a plain file nor a directory, nor a
/// link to one: a FIFO, a socket or a device (Windows' bit for a device, which its listings
/// never show).
inline constexpr uint32_t faSpecial = 0x40;

/// One directory entry: its name without directory and its attribute bits.
struct TSearchRec {
  std::u16string Name;
  uint32_t Attr = 0;
};

/// What identifies a directory, so a walk can tell it is already inside it, or a file, so a run
/// can tell it has reached it before: its volume, its number on the volume (128 bits wide where the
/// system numbers files so) and, where the system tells it, the final name it resolves to, which
/// keeps apart directories whose numbers collide (as every mount root of a memory file system's
/// does under Wine).
struct TDirectoryId {
  uint64_t Volume = 0;
  uint64_t IndexHigh = 0;
  uint64_t Index = 0;
  std::u16string FinalName;
  auto operator<=>(const TDirectoryId&) const = default;
};

/// True when the directory AEntry names may lead somewhere else than below the directory it
/// is listed in, through a link, a junction or a mount, so that the walk must check the
/// identity of what it leads to, and of everything below it.
bool MayLeadBack(const TSearchRec& AEntry);

/// A directory the walk is in, held open where the system allows it, so that what is
/// opened next (its entries, its files, its subdirectories, its parent again on the way
/// back) is found from it in one step rather than by a whole path resolved from the top each
/// time: that keeps a walk linear however deep the tree. Each system keeps in it what it
/// finds the directory by: an open descriptor on POSIX, the directory's verbatim path on
/// Windows.
class TDirectory {
 public:
  TDirectory();
  TDirectory(const TDirectory&) = delete;
  TDirectory& operator=(const TDirectory&) = delete;
  /// Takes over AOther's directory; AOther is left with none.
  TDirectory(TDirectory&& AOther) noexcept;
  /// Takes over AOther's directory, closing its own.
  TDirectory& operator=(TDirectory&& AOther) noexcept;
  ~TDirectory();

  /// Opens the directory APath, a path as the user gives it that ends in a delimiter; on
  /// failure returns false and sets AError to the system's text.
  bool Open(const std::u16string& APath, std::u16string& AError);
  /// Opens the directory AOther is open on once more; false when it cannot be opened.
  bool OpenAgain(const TDirectory& AOther);
  /// Opens AName, a subdirectory of AParent as the enumeration returned it; false when it
  /// cannot be opened.
  bool OpenChild(const TDirectory& AParent, const std::u16string& AName);
  /// Opens the directory again that AChild was entered from: APath is its whole path as the
  /// walk built it, by which a system that holds directories open finds it when it cannot
  /// step back from AChild, and AId its identity (nullptr when it was not asked for); false
  /// when it cannot be opened.
  bool OpenParent(const TDirectory& AChild, const std::u16string& APath, const TDirectoryId* AId);
  /// The identity of this directory; false when the system cannot tell it.
  bool Identity(TDirectoryId& AId) const;
  /// The identity of the directory ARelative below this one (names as the enumeration
  /// returned them, each followed by the separator); false when the system cannot tell it.
  bool IdentityBelow(std::u16string_view ARelative, TDirectoryId& AId) const;
  /// The identity of the file AName, an entry of this directory as the enumeration returned
  /// it, following a link; false when the system cannot tell it.
  bool FileIdentity(const std::u16string& AName, TDirectoryId& AId) const;
  /// The size in bytes of AName, an entry of this directory as the enumeration returned it,
  /// following a link; -1 when it is no plain file or the system cannot tell.
  int64_t FileSize(const std::u16string& AName) const;
  /// The identities of the directories that hold this one, from its parent up to the root of
  /// the file system (across mounts, up to the root of them all), those the system tells.
  std::vector<TDirectoryId> HolderIdentities() const;

 private:
  friend class TDirectoryEnum;
  friend class TInputFile;
  struct TImpl;  // each platform's own directory: a descriptor, or a path
  struct TImplDelete {
    void operator()(TImpl* AImpl) const noexcept;
  };
  std::unique_ptr<TImpl, TImplDelete> FImpl;
};

/// The enumeration of one directory's entries, navigation entries included.
class TDirectoryEnum {
 public:
  TDirectoryEnum() = default;
  TDirectoryEnum(const TDirectoryEnum&) = delete;
  TDirectoryEnum& operator=(const TDirectoryEnum&) = delete;
  ~TDirectoryEnum();

  /// Starts enumerating ADirectory; on failure returns false and sets AError to the system's
  /// text.
  bool Open(const TDirectory& ADirectory, std::u16string& AError);
  /// Fetches the next entry; false when there is none left or fetching failed.
  bool Next(TSearchRec& AEntry);

 private:
  struct TImpl;  // each platform's own enumeration state
  TImpl* FImpl = nullptr;
};

/// What a path names.
enum class TPathKind { pkMissing, pkFile, pkDirectory, pkUnknown };

/// What APath names, following links; pkMissing when nothing is there, pkUnknown (with the
/// system's text in AError) when the system cannot tell.
TPathKind KindOfPath(const std::u16string& APath, std::u16string& AError);

/// The identity of the file at APath, following links; false when the system cannot tell it.
bool FileIdentity(const std::u16string& APath, TDirectoryId& AId);

/// The bytes the system stores for the name AName: on POSIX the name's own bytes (escaped bytes
/// as the bytes they stand for), on Windows its UTF-16 units, low byte first.
std::string NameBytes(std::u16string_view AName);

/// True when the name AFirst comes before ASecond in the system's order of names: by bytes on
/// POSIX, by UTF-16 units on Windows.
bool NameBefore(std::u16string_view AFirst, std::u16string_view ASecond);

/// The code page that TTextDecoder takes for the codeset a person names AName ("utf-8",
/// "cp1252", "iso-8859-1", ...), in ACodePage; false when the system cannot decode it.
bool DecoderCodePage(std::string_view AName, std::string& ACodePage);

/// True when the output error ACode of WriteStdOut means that the reader has closed its end.
bool IsClosedPipe(int ACode);

}  // namespace platform
