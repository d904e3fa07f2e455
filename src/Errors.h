// Errors: the exception kinds raised where a file, a directory or a write to standard output
// fails, and the text of quarrin's error report.
//
// quarrin catches them in one place, at its top (RunQuarrin), together with memory that ran
// out: it flushes standard output, writes the report on standard error and ends the run with
// status 1. Nothing below the top catches them, so the first failure ends the run.
//
// quarrin-export raises the same kinds from the same core but goes on where it can: its reader
// catches EFOpenError and EReadError (and memory that ran out) for each file, and the run
// reports that file on standard error and goes on with the next; an EInOutError from standard
// output is caught where the run writes, and ends it with an exit status instead of a report.
// The export never writes the report this unit formats.

#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <version>
#ifdef __cpp_lib_source_location
#include <source_location>
#endif

#ifdef __cpp_lib_source_location
/// Where an error was raised.
using TRaiseSite = std::source_location;
#else
/// Where an error was raised. Clang before 15 cannot build libstdc++'s std::source_location;
/// its builtins give the two facts the report needs.
struct TRaiseSite {
  static constexpr TRaiseSite current(const char* AFile = __builtin_FILE(),
                                      uint_least32_t ALine = __builtin_LINE()) noexcept {
    return TRaiseSite{AFile, ALine};
  }
  constexpr const char* file_name() const noexcept { return FFile; }
  constexpr uint_least32_t line() const noexcept { return FLine; }

  const char* FFile = "";
  uint_least32_t FLine = 0;
};
#endif

/// Base of every error the program raises: a kind name, a message and the place it was raised.
class Exception : public std::exception {
 public:
  Exception(const char* AKind, std::u16string AMessage, TRaiseSite AWhere = TRaiseSite::current());

  /// The kind of error as shown in the report ("EFOpenError", ...).
  const char* Kind() const { return FKind; }
  /// The message, without a closing full stop unless the text itself has one.
  const std::u16string& Message() const { return FMessage; }
  /// A 32-bit value that identifies the source position that raised the error.
  uint32_t Address() const { return FAddress; }
  const char* what() const noexcept override { return FKind; }

 private:
  const char* FKind;
  std::u16string FMessage;
  uint32_t FAddress;
};

/// A matching file could not be opened.
class EFOpenError : public Exception {
 public:
  explicit EFOpenError(std::u16string AMessage, TRaiseSite AWhere = TRaiseSite::current())
      : Exception("EFOpenError", std::move(AMessage), AWhere) {}
};

/// A file yielded fewer bytes than its size.
class EReadError : public Exception {
 public:
  explicit EReadError(TRaiseSite AWhere = TRaiseSite::current())
      : Exception("EReadError", u"Stream read error", AWhere) {}
};

/// A write to standard output failed.
class EInOutError : public Exception {
 public:
  explicit EInOutError(std::u16string AMessage, TRaiseSite AWhere = TRaiseSite::current())
      : Exception("EInOutError", std::move(AMessage), AWhere) {}
};

/// The directory the run was asked to search could not be enumerated.
class EDirOpenError : public Exception {
 public:
  explicit EDirOpenError(std::u16string AMessage, TRaiseSite AWhere = TRaiseSite::current())
      : Exception("EDirOpenError", std::move(AMessage), AWhere) {}
};

/// The kind quarrin's report names when memory ran out: std::bad_alloc, or std::length_error
/// from a string grown past its most, caught at its top.
inline constexpr const char* kOutOfMemoryKind = "EOutOfMemory";

/// Builds the whole error report: the exception line, the message line and an empty line,
/// each ended with ALineEnd, cut at 1024 characters.
std::u16string FormatErrorReport(const char* AKind, const std::u16string& AMessage,
                                 const std::u16string& AModule, uint32_t AAddress,
                                 const std::u16string& ALineEnd);

/// The text of an output error by its runtime error number: the numbers 2, 3, 4, 5, 100,
/// 101 and 106 have texts of their own, every other number reads "I/O error N".
std::u16string InOutErrorMessage(int ANumber);
