// SourceEncoding: the byte-order mark or the {$codepage} directive of a file's first bytes,
// found by reading its literals, comments and directives as the compiler does.

#include "SourceEncoding.h"

#include <algorithm>

#include "Directive.h"
#include "PascalChars.h"

namespace {

constexpr bool IsBlank(char ACh) {
  return ACh == ' ' || ACh == '\t' || ACh == '\r' || ACh == '\n';
}

// A character of a directive's argument (a mode, a mode switch or a code page name such as
// iso-8859-1); its word is an identifier.
constexpr bool IsArgumentChar(char ACh) {
  return IsIdentifierChar(ACh) || ACh == '-' || ACh == '.';
}

// The run of characters that APred takes at the start of AText, taken off it.
template <typename TPred>
std::string_view TakeWhile(std::string_view& AText, TPred APred) {
  const size_t Length =
      static_cast<size_t>(std::find_if_not(AText.begin(), AText.end(), APred) - AText.begin());
  const std::string_view Run = AText.substr(0, Length);
  AText.remove_prefix(Length);
  return Run;
}

// A directive as its text gives it: {$WORD ARGUMENT REST}.
struct TDirective {
  std::string_view Word;
  std::string_view Argument;
};

// Reads ABody, the text of a directive after its `$` up to its closer.
TDirective ReadDirective(std::string_view ABody) {
  TDirective Directive;
  Directive.Word = TakeWhile(ABody, IsIdentifierChar<char>);
  TakeWhile(ABody, IsBlank);
  Directive.Argument = TakeWhile(ABody, IsArgumentChar);
  return Directive;
}

// The comment openers and closers of Pascal style that may nest.
struct TCommentKind {
  std::string_view Opener;
  std::string_view Closer;
};
constexpr TCommentKind kBraces{"{", "}"};
constexpr TCommentKind kParens{"(*", "*)"};

// Reads a text from its start as the compiler reads it, far enough to tell its directives
// from what merely looks like one: a literal runs to the next apostrophe, a comment to its
// closer, nested while the directives read so far have turned nesting on, and `//` to the
// end of the line. What is not one of these begins nothing that could hide a directive.
class TDirectiveReader {
 public:
  explicit TDirectiveReader(std::string_view AText) : FText(AText) {}

  /// The text of the next directive that stands between tokens, from its `$` up to its
  /// closer; false when the text holds no more. A directive that never closes is none.
  bool Next(std::string_view& ABody) {
    while (FAt < FText.size()) {
      const char Ch = FText[FAt];
      if (Ch == '\'') {
        SkipPast("'", FAt + 1);
      } else if (Ch == '/' && Follows(FAt, "//")) {
        FAt = std::min(FText.find_first_of("\r\n", FAt + 2), FText.size());
      } else if (Ch == '{' || (Ch == '(' && Follows(FAt, "(*"))) {
        if (Comment(Ch == '{' ? kBraces : kParens, ABody)) return true;
      } else {
        ++FAt;
      }
    }
    return false;
  }

  /// Follows the directive whose text after its opener is ABody (its `$` included): the mode
  /// and mode switch that turn nesting on or off.
  void Apply(std::string_view ABody) { FNesting = NestingAfterComment(ABody, FNesting); }

 private:
  bool Follows(size_t AAt, std::string_view AWhat) const {
    return FText.compare(AAt, AWhat.size(), AWhat) == 0;
  }

  // Moves past the next AWhat from AFrom on, or to the end when there is none.
  void SkipPast(std::string_view AWhat, size_t AFrom) {
    const size_t Found = FText.find(AWhat, AFrom);
    FAt = Found == std::string_view::npos ? FText.size() : Found + AWhat.size();
  }

  // Moves past the comment of AKind that opens at FAt; true, with its body in ABody, when it
  // is a directive.
  bool Comment(const TCommentKind& AKind, std::string_view& ABody) {
    const size_t Start = FAt + AKind.Opener.size();
    size_t At = Start;
    for (int Depth = 1; Depth > 0;) {
      const size_t Closer = FText.find(AKind.Closer, At);
      const size_t Opener = FNesting ? FText.find(AKind.Opener, At) : std::string_view::npos;
      if (Closer == std::string_view::npos) {
        FAt = FText.size();  // a comment still open at the end takes the rest
        return false;
      }
      // A closer always ends a level, even where its asterisk is also the second character of
      // an opener, as in (*): an opener counts only when it lies wholly before the closer.
      if (Opener != std::string_view::npos && Opener + AKind.Opener.size() <= Closer) {
        ++Depth;
        At = Opener + AKind.Opener.size();
      } else {
        --Depth;
        At = Closer + AKind.Closer.size();
      }
    }
    FAt = At;
    if (Start >= FText.size() || FText[Start] != '$') return false;
    ABody = FText.substr(Start, At - AKind.Closer.size() - Start);
    return true;
  }

  std::string_view FText;
  size_t FAt = 0;
  bool FNesting = false;
};

// True when AText holds the text of a {$codepage} or (*$codepage directive anywhere: files
// without one, nearly all, are passed over at the speed of a byte search.
bool MayHoldCodePageDirective(std::string_view AText) {
  constexpr std::string_view kWord = "codepage";
  for (size_t At = AText.find('$'); At != std::string_view::npos; At = AText.find('$', At + 1)) {
    if (At == 0 || (AText[At - 1] != '{' && AText[At - 1] != '*')) continue;
    if (EqualsInAnyCase(AText.substr(At + 1, kWord.size()), kWord)) return true;
  }
  return false;
}

// The code pages by the names Free Pascal takes; names of ISO 8859 parts are also taken with
// an `iso-` or `iso` before them.
constexpr TCodePage kCodePages[] = {
    {"utf8", "UTF-8", 65001},          {"utf-8", "UTF-8", 65001},
    {"cp437", "CP437", 437},           {"cp646", "ISO646-US", 20127},
    {"iso646-us", "ISO646-US", 20127}, {"cp737", "CP737", 737},
    {"cp775", "CP775", 775},           {"cp850", "CP850", 850},
    {"cp852", "CP852", 852},           {"cp855", "CP855", 855},
    {"cp856", "CP856", 856},           {"cp857", "CP857", 857},
    {"cp860", "CP860", 860},           {"cp861", "CP861", 861},
    {"cp862", "CP862", 862},           {"cp863", "CP863", 863},
    {"cp864", "CP864", 864},           {"cp865", "CP865", 865},
    {"cp866", "CP866", 866},           {"cp869", "CP869", 869},
    {"cp874", "CP874", 874},           {"cp932", "CP932", 932},
    {"cp936", "CP936", 936},           {"cp949", "CP949", 949},
    {"cp950", "CP950", 950},           {"cp1250", "CP1250", 1250},
    {"cp1251", "CP1251", 1251},        {"cp1252", "CP1252", 1252},
    {"cp1253", "CP1253", 1253},        {"cp1254", "CP1254", 1254},
    {"cp1255", "CP1255", 1255},        {"cp1256", "CP1256", 1256},
    {"cp1257", "CP1257", 1257},        {"cp1258", "CP1258", 1258},
    {"cp3021", "CP3021", 3021},        {"8859-1", "ISO-8859-1", 28591},
    {"8859-2", "ISO-8859-2", 28592},   {"8859-3", "ISO-8859-3", 28593},
    {"8859-4", "ISO-8859-4", 28594},   {"8859-5", "ISO-8859-5", 28595},
    {"8859-6", "ISO-8859-6", 28596},   {"8859-7", "ISO-8859-7", 28597},
    {"8859-8", "ISO-8859-8", 28598},   {"8859-9", "ISO-8859-9", 28599},
    {"8859-10", "ISO-8859-10", 28600}, {"8859-11", "ISO-8859-11", 28601},
    {"8859-13", "ISO-8859-13", 28603}, {"8859-14", "ISO-8859-14", 28604},
    {"8859-15", "ISO-8859-15", 28605}, {"8859-16", "ISO-8859-16", 28606},
    {"koi8-r", "KOI8-R", 20866},       {"koi8-u", "KOI8-U", 21866},
};

}  // namespace

TDeclaredEncoding FindDeclaredEncoding(std::string_view AHead) {
  struct TBom {
    std::string_view Bytes;
    TDeclaredKind Kind;
  };
  static constexpr TBom kBoms[] = {{"\xEF\xBB\xBF", TDeclaredKind::dkUtf8Bom},
                                   {"\xFF\xFE", TDeclaredKind::dkUtf16LeBom},
                                   {"\xFE\xFF", TDeclaredKind::dkUtf16BeBom}};
  for (const TBom& Bom : kBoms)
    if (AHead.substr(0, Bom.Bytes.size()) == Bom.Bytes) return {Bom.Kind, {}};

  AHead = AHead.substr(0, kDeclarationWindow);
  if (!MayHoldCodePageDirective(AHead)) return {};
  TDirectiveReader Reader(AHead);
  for (std::string_view Body; Reader.Next(Body);) {
    const TDirective Directive = ReadDirective(Body.substr(1));
    if (EqualsInAnyCase(Directive.Word, "codepage")) {
      if (!Directive.Argument.empty())
        return {TDeclaredKind::dkCodePage, std::string(Directive.Argument)};
    } else {
      Reader.Apply(Body);
    }
  }
  return {};
}

const TCodePage* FindCodePage(std::string_view AName) {
  for (std::string_view Iso : {"iso-8859-", "iso8859-"}) {
    if (AName.size() > Iso.size() && EqualsInAnyCase(AName.substr(0, Iso.size()), Iso)) {
      AName.remove_prefix(Iso.size() - std::string_view("8859-").size());  // to 8859-N
      break;
    }
  }
  for (const TCodePage& CodePage : kCodePages)
    if (EqualsInAnyCase(AName, CodePage.Name)) return &CodePage;
  return nullptr;
}
