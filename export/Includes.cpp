// Includes: the reading of a text's heading and include directives, and where an include file
// is looked for.

#include "Includes.h"

#include <algorithm>

#include "Directive.h"
#include "PascalChars.h"
#include "Prefilter.h"

namespace {

/// The file an include directive's body (the text after the dollar sign) names; empty when the
/// directive is another or includes nothing.
std::u16string IncludedName(std::u16string_view ABody) {
  using namespace directive_detail;
  std::size_t At = 0;
  const std::u16string_view Name = TakeWord(ABody, At);
  if (!EqualsInAnyCase(Name, "i") && !EqualsInAnyCase(Name, "include")) return {};
  const std::size_t NameEnd = At;
  SkipBlanks(ABody, At);
  if (At == NameEnd || At == ABody.size()) return {};  // {$I+}, {$I-}, or no name
  std::u16string_view File = ABody.substr(At);
  while (!File.empty() && IsBlank(File.back()))
    File.remove_suffix(1);
  if (File.size() >= 2 && File.front() == u'\'' && File.back() == u'\'')
    File = File.substr(1, File.size() - 2);
  if (File.empty() || File.front() == u'%') return {};  // {$I %DATE%}: a compiler's text
  return std::u16string(File);
}

/// True when AText begins with the name of an include directive and the blank after it: I or
/// INCLUDE in any letter case ({$IFDEF}, {$I+} and the like are other directives).
bool IsIncludeName(std::u16string_view AText) {
  std::size_t At = 0;
  const std::u16string_view Name = directive_detail::TakeWord(AText, At);
  return At < AText.size() && directive_detail::IsBlank(AText[At]) &&
         (EqualsInAnyCase(Name, "i") || EqualsInAnyCase(Name, "include"));
}

/// Reads a text token by token as far as its heading and directives need: literals and
/// comments passed over, identifiers read whole.
class TIncludeReader {
 public:
  explicit TIncludeReader(std::u16string_view AText) : FText(AText) {}

  TIncludes Read(bool AUnitsOnly) {
    ReadHeading();
    if (AUnitsOnly && FResult.Unit.empty()) return {};
    SkipToEnd();
    return std::move(FResult);
  }

 private:
  /// The unit, program or library heading, when the text opens with one.
  void ReadHeading() {
    if (!NextToken() || !FIdentifier) return;
    const std::u16string Keyword = Lowered(FToken);
    if (Keyword != u"unit" && Keyword != u"program" && Keyword != u"library") return;
    std::u16string Name;
    while (NextToken() && FIdentifier) {
      Name += Lowered(FToken);
      if (!NextToken() || FIdentifier || FToken != u".") break;
      Name += u'.';
    }
    if (!Name.empty() && Name.back() != u'.') FResult.Unit = std::move(Name);
  }

  /// Reads up to the end of the next token, passing over comments; false at the end.
  bool NextToken() {
    FIdentifier = false;
    while (FAt < FText.size()) {
      const char16_t Ch = FText[FAt];
      const char16_t Next = FAt + 1 < FText.size() ? FText[FAt + 1] : u'\0';
      if (directive_detail::IsBlank(Ch)) {
        ++FAt;
      } else if (Ch == u'{') {
        Comment(FAt + 1, u"{", u"}");
      } else if (Ch == u'(' && Next == u'*') {
        Comment(FAt + 2, u"(*", u"*)");
      } else if (Ch == u'/' && Next == u'/') {
        while (FAt < FText.size() && FText[FAt] != u'\n' && FText[FAt] != u'\r')
          ++FAt;
      } else if (Ch == u'/' && Next == u'*') {
        SlashComment();
      } else {
        Token();
        return true;
      }
    }
    return false;
  }

  /// Reads the rest of the text for its directives: everything but the characters that open
  /// a literal or a comment is passed over, sixteen units at a time.
  void SkipToEnd() {
    static constexpr TUnitSet kOpeners(u"'{", u"(* // /*");
    const char16_t* const Begin = FText.data();
    const char16_t* const End = Begin + FText.size();
    static constexpr TUnitSet kLineEnds(u"\r\n");
    while (FAt < FText.size()) {
      const char16_t Before = FAt > 0 ? FText[FAt - 1] : u'\0';
      FAt = static_cast<std::size_t>(FindFirstOfVector(Begin + FAt, End, kOpeners, Before).At -
                                     Begin);
      if (FAt >= FText.size()) break;
      const char16_t Ch = FText[FAt];
      const char16_t Next = FAt + 1 < FText.size() ? FText[FAt + 1] : u'\0';
      if (Ch == u'\'') {
        Token();
      } else if (Ch == u'{') {
        Comment(FAt + 1, u"{", u"}");
      } else if (Ch == u'(') {
        Comment(FAt + 2, u"(*", u"*)");
      } else if (Next == u'/') {
        FAt = static_cast<std::size_t>(FindFirstOfVector(Begin + FAt, End, kLineEnds, u'\0').At -
                                       Begin);
      } else {
        SlashComment();
      }
    }
  }

  /// The offset of the first AWhat (a quote, a closing brace or an asterisk-parenthesis pair)
  /// from AFrom on, sixteen units at a time; the text's size when there is none.
  std::size_t Find(std::u16string_view AWhat, std::size_t AFrom) const {
    static constexpr TUnitSet kQuote(u"'");
    static constexpr TUnitSet kBrace(u"}");
    static constexpr TUnitSet kAsterisk(u"*");
    const TUnitSet& Set = AWhat == u"'" ? kQuote : AWhat == u"}" ? kBrace : kAsterisk;
    const char16_t* const Begin = FText.data();
    const char16_t* const End = Begin + FText.size();
    for (const char16_t* At = Begin + AFrom; At < End; ++At) {
      At = FindFirstOfVector(At, End, Set, u'\0').At;
      if (At == End) break;
      if (AWhat.size() == 1 || (At + 1 < End && At[1] == AWhat[1]))
        return static_cast<std::size_t>(At - Begin);
    }
    return FText.size();
  }

  /// A literal, an identifier, or any other character.
  void Token() {
    const std::size_t Start = FAt;
    if (FText[FAt] == u'\'') {
      const std::size_t Close = Find(u"'", FAt + 1);
      FAt = Close == FText.size() ? FText.size() : Close + 1;
    } else if (IsIdentifierStart(FText[FAt])) {
      while (FAt < FText.size() && IsIdentifierChar(FText[FAt]))
        ++FAt;
      FIdentifier = true;
    } else {
      ++FAt;
    }
    FToken = FText.substr(Start, FAt - Start);
  }

  /// A comment whose body begins at ABody, opened by AOpen and closed by AClose; a directive
  /// among its kind's nesting switches or an include.
  void Comment(std::size_t ABody, std::u16string_view AOpen, std::u16string_view AClose) {
    std::size_t At = ABody;
    int Depth = 1;
    if (!FNested) {
      const std::size_t Close = Find(AClose, ABody);
      At = Close == FText.size() ? FText.size() : Close + AClose.size();
      Depth = Close == FText.size() ? 1 : 0;
    }
    static constexpr TUnitSet kBraces(u"{}");
    static constexpr TUnitSet kParens(u"(*");
    const TUnitSet& Marks = AOpen == u"{" ? kBraces : kParens;
    while (Depth > 0 && At < FText.size()) {
      // Only an opener's or a closer's first character can change the depth.
      At = static_cast<std::size_t>(
          FindFirstOfVector(FText.data() + At, FText.data() + FText.size(), Marks, u'\0').At -
          FText.data());
      if (At >= FText.size()) break;
      // While comments nest, "(*)" closes a level, as the compiler reads it.
      const bool Closer = FText.substr(At, AClose.size()) == AClose ||
                          (FNested && AClose == u"*)" && FText.substr(At, 3) == u"(*)");
      if (Closer) {
        if (FText[At] == u'(') ++At;
        At += AClose.size();
        if (--Depth == 0) break;
      } else if (FNested && FText.substr(At, AOpen.size()) == AOpen) {
        At += AOpen.size();
        ++Depth;
      } else {
        ++At;
      }
    }
    const std::size_t BodyEnd = Depth == 0 ? At - AClose.size() : FText.size();
    const std::u16string_view Body = FText.substr(ABody, BodyEnd - ABody);
    FAt = At;
    if (Body.empty() || Body[0] != u'$') return;
    FNested = NestingAfterComment(Body, FNested);
    std::u16string Name = IncludedName(Body.substr(1));
    if (!Name.empty()) FResult.Names.push_back(std::move(Name));
  }

  /// A comment from slash-asterisk to the asterisk-slash that ends it: an asterisk and the
  /// character after it are passed over as a pair unless that character is the slash.
  void SlashComment() {
    std::size_t At = FAt + 2;
    while (At < FText.size()) {
      if (FText[At] != u'*') {
        ++At;
      } else if (At + 1 < FText.size() && FText[At + 1] == u'/') {
        At += 2;
        break;
      } else {
        At += 2;
      }
    }
    FAt = std::min(At, FText.size());
  }

  std::u16string_view FText;
  std::size_t FAt = 0;
  std::u16string_view FToken;
  bool FIdentifier = false;
  bool FNested = false;
  TIncludes FResult;
};

/// True when AName, the last part of a path, has an extension.
bool HasExtension(std::u16string_view AName, char16_t ASeparator) {
  const std::size_t Dot = AName.rfind(u'.');
  const std::size_t Slash = AName.find_last_of(ASeparator == u'/' ? u"/" : u"\\/:");
  return Dot != std::u16string_view::npos && (Slash == std::u16string_view::npos || Dot > Slash);
}

bool IsAbsolute(std::u16string_view AName, char16_t ASeparator) {
  if (AName.empty()) return false;
  if (ASeparator == u'/') return AName[0] == u'/';
  return AName[0] == u'\\' || AName[0] == u'/' || (AName.size() > 1 && AName[1] == u':');
}

/// Adds ADir joined to each spelling of AName to ACandidates.
void AddIn(std::u16string_view ADir, std::u16string_view AName, char16_t ASeparator,
           std::vector<std::u16string>& ACandidates) {
  std::u16string Dir(ADir);
  if (!Dir.empty() && Dir.back() != ASeparator && Dir.back() != u'/') Dir += ASeparator;
  std::vector<std::u16string> Names{std::u16string(AName)};
  if (!HasExtension(AName, ASeparator))
    for (const std::u16string_view Extension : {u".inc", u".pp", u".pas"})
      Names.push_back(std::u16string(AName) + std::u16string(Extension));
  for (const std::u16string& Name : Names) {
    ACandidates.push_back(Dir + Name);
    const std::u16string Low = Lowered(Name);
    if (Low != Name) ACandidates.push_back(Dir + Low);
  }
}

}  // namespace

bool MayInclude(std::u16string_view AText) {
  const char16_t* const Begin = AText.data();
  const char16_t* const End = Begin + AText.size();
  // "$i" in any letter case, sixteen places at a time, then what stands before it.
  for (const char16_t* At = FindWordVector(Begin, End, u"$i"); At != End;
       At = FindWordVector(At + 1, End, u"$i")) {
    const std::size_t Place = static_cast<std::size_t>(At - Begin);
    if (AText[Place] != u'$' || !IsIncludeName(AText.substr(Place + 1))) continue;
    if ((Place >= 1 && AText[Place - 1] == u'{') ||
        (Place >= 2 && AText[Place - 1] == u'*' && AText[Place - 2] == u'('))
      return true;
  }
  return false;
}

TIncludes ReadIncludes(std::u16string_view AText, bool AUnitsOnly) {
  return TIncludeReader(AText).Read(AUnitsOnly);
}

std::vector<std::u16string> IncludeCandidates(std::u16string_view AName,
                                              std::u16string_view AIncluder,
                                              const std::vector<std::u16string>& ADirs,
                                              char16_t ASeparator) {
  std::vector<std::u16string> Candidates;
  if (IsAbsolute(AName, ASeparator)) {
    AddIn({}, AName, ASeparator, Candidates);
    return Candidates;
  }
  const std::size_t Slash = AIncluder.find_last_of(ASeparator == u'/' ? u"/" : u"\\/:");
  AddIn(Slash == std::u16string_view::npos ? std::u16string_view() : AIncluder.substr(0, Slash + 1),
        AName, ASeparator, Candidates);
  for (const std::u16string& Dir : ADirs)
    AddIn(Dir, AName, ASeparator, Candidates);
  return Candidates;
}

std::u16string NormalPath(std::u16string_view APath, char16_t ASeparator) {
  std::u16string Result;
  std::size_t At = 0;
  const auto IsSeparator = [ASeparator](char16_t ACh) { return ACh == ASeparator || ACh == u'/'; };
  if (!APath.empty() && IsSeparator(APath[0])) Result += ASeparator;
  while (At < APath.size()) {
    while (At < APath.size() && IsSeparator(APath[At]))
      ++At;
    std::size_t End = At;
    while (End < APath.size() && !IsSeparator(APath[End]))
      ++End;
    const std::u16string_view Part = APath.substr(At, End - At);
    if (!Part.empty() && Part != u".") {
      if (!Result.empty() && !IsSeparator(Result.back())) Result += ASeparator;
      Result += Part;
    }
    At = End;
  }
  return Result;
}
