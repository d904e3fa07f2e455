// SourceEncoding: the encoding that a Pascal source file declares in its first bytes, and the
// code pages such a file may name.
//
// A file that begins with a byte-order mark is UTF-8 or UTF-16 in the byte order the mark
// shows. Otherwise the first {$codepage NAME} directive that stands between tokens names its
// code page: a brace or parenthesis comment whose first character after the opener is `$`,
// never one inside a literal or another comment. The directive is looked for in the bytes
// read as ASCII, which every code page a Pascal file can declare keeps, and the comments are
// read as the compiler reads them: nested where {$mode fpc}, {$mode objfpc} or
// {$modeswitch nestedcomments} have turned nesting on.
//
// The search looks at the first kDeclarationWindow bytes only, so that a file is decoded a
// piece at a time from its first piece on, and so that the search costs little: a directive
// that ends past them is not seen. The compiler takes {$codepage} only in the head of a unit
// or program, before its interface or its uses clause, and heads are far shorter than that.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

/// What a file's first bytes declare about its encoding.
enum class TDeclaredKind : std::uint8_t {
  dkNone,        ///< nothing: the file is in the default code page
  dkUtf8Bom,     ///< a UTF-8 byte-order mark (EF BB BF)
  dkUtf16LeBom,  ///< a UTF-16 little-endian byte-order mark (FF FE)
  dkUtf16BeBom,  ///< a UTF-16 big-endian byte-order mark (FE FF)
  dkCodePage,    ///< a {$codepage NAME} directive
};

/// The encoding a file declares: its kind and, for a directive, the name it gives.
struct TDeclaredEncoding {
  TDeclaredKind Kind = TDeclaredKind::dkNone;
  std::string CodePage;  ///< the directive's NAME as written (dkCodePage only)
  bool operator==(const TDeclaredEncoding&) const = default;
};

/// How many of a file's first bytes the search for a {$codepage} directive reads.
inline constexpr size_t kDeclarationWindow = size_t{64} << 10;

/// The encoding that AHead, the first bytes of a file (as many as it has, up to
/// kDeclarationWindow; more are not read), declares.
TDeclaredEncoding FindDeclaredEncoding(std::string_view AHead);

/// A code page that a {$codepage} directive may name, with what each system's converter
/// calls it.
struct TCodePage {
  std::string_view Name;   ///< the name as Free Pascal takes it, in lower case
  std::string_view Iconv;  ///< the codeset name of iconv
  std::uint32_t Windows;   ///< the Windows code page number
};

/// The code page that AName names, in any letter case; nullptr for a name Free Pascal does
/// not take.
const TCodePage* FindCodePage(std::string_view AName);
