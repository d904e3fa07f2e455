// What the POSIX files of the platform layer share: the locale's codeset, which names,
// messages and output are in, and the start-up steps of each concern.
//
// Codeset-posix.cpp converts, Process-posix.cpp starts the process and holds its arguments,
// Streams-posix.cpp writes standard output and error, FileSystem-posix.cpp opens files and
// walks directories.

#pragma once

#include <string>
#include <string_view>

namespace platform {

/// Takes the codeset of the user's locale for everything the program converts; called once,
/// by Startup, before anything is converted.
void StartCodeset();

/// Makes writes to standard output fail with a report rather than end the process, and holds
/// the slot of a closed standard output; called once, by Startup.
void StartStreams();

/// The text of a name's bytes: bytes that are not text in the codeset survive as escaped
/// bytes, so that the name encodes back to itself.
std::u16string DecodeName(std::string_view ABytes);

/// The bytes of a name, escaped bytes as the bytes they stand for.
std::string EncodeName(std::u16string_view AName);

/// The text of a message of the system's, what is not text in the codeset replaced.
std::u16string DecodeMessage(std::string_view ABytes);

}  // namespace platform
