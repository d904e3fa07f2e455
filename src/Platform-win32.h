// What the Windows files of the platform layer share: the system's wide strings as the
// program's text, and the size of what one system call converts or reads.
//
// Codeset-win32.cpp converts, Process-win32.cpp starts the process and splits its command
// line, Streams-win32.cpp writes standard output and error, FileSystem-win32.cpp opens files
// and walks directories.

#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Win32 wide characters are UTF-16 units");

// Our text and the system's wide strings are the same UTF-16 units under two type names.
inline const wchar_t* Wide(const std::u16string& AText) {
  return reinterpret_cast<const wchar_t*>(AText.c_str());
}
inline const wchar_t* Wide(std::u16string_view AText) {
  return reinterpret_cast<const wchar_t*>(AText.data());
}
inline wchar_t* Wide(char16_t* AText) {
  return reinterpret_cast<wchar_t*>(AText);
}

// The system's description of the error AError, or its number when the system has none.
std::u16string SystemMessage(DWORD AError);

// Conversions take int lengths and may grow a text fourfold; longer texts go in pieces.
inline constexpr size_t kMaxPiece = size_t{1} << 28;

}  // namespace platform
