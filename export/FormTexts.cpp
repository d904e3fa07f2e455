// FormTexts: the string constants of a Lazarus form file and the keys of its translatable
// texts, read from the scanner's tokens with a stack of the objects, collections and lists
// that are open.

#include "FormTexts.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "PascalChars.h"

namespace {

/// The names of the properties whose type is TTranslateString, in lower case and sorted: taken
/// from the LCL's declarations (LCL 2.2, as of Lazarus 2.2.6) of the properties of type
/// TTranslateString and of its aliases, of which the LCL declares one, TCaption.
constexpr std::u16string_view kTranslatedProperties[] = {
    u"accessibledescription",
    u"accessiblename",
    u"accessiblevalue",
    u"buddycaption",
    u"buddyhint",
    u"buttoncaption",
    u"buttonhint",
    u"cancelcaption",
    u"caption",
    u"expandbuttoncaption",
    u"expandedtext",
    u"footertext",
    u"hint",
    u"okcaption",
    u"simpletext",
    u"text",
    u"texthint",
    u"title",
    u"verificationtext",
};

static_assert(std::ranges::is_sorted(kTranslatedProperties));

/// True when the property path ALowerPath (lower case) ends in a translatable property.
bool IsTranslated(std::u16string_view ALowerPath) {
  const std::size_t Dot = ALowerPath.rfind(u'.');
  const std::u16string_view Last =
      Dot == std::u16string_view::npos ? ALowerPath : ALowerPath.substr(Dot + 1);
  return std::binary_search(std::begin(kTranslatedProperties), std::end(kTranslatedProperties),
                            Last);
}

/// A token as the reader keeps it: the token, its offset in the text (right for a token of one
/// character) and, for a literal, where its closing quote stands.
struct TKeptToken {
  TToken Token;
  std::size_t Offset = 0;
  TTextPosition End;
};

/// The scanner's tokens with the next few in view, copied into a ring whose tokens are
/// assigned over, so that their texts' room is reused.
class TTokenView {
 public:
  explicit TTokenView(TScanner& AScanner) : FScanner(AScanner), FRing(8) {}

  /// The token AIndex places ahead (0: the next one); ttNone past the end of the text. The
  /// reference holds until the next call of Peek or Next.
  const TKeptToken& Peek(std::size_t AIndex = 0) {
    while (FCount <= AIndex) {
      if (FCount == FRing.size()) Grow();
      TKeptToken& Kept = FRing[Slot(FCount)];
      Kept.Token = FScanner.NextToken();
      Kept.Offset = FScanner.OffsetInLine(Kept.Token.Col);
      if (Kept.Token.TokenType == ttString) Kept.End = FScanner.LiteralEnd();
      ++FCount;
    }
    return FRing[Slot(AIndex)];
  }
  /// Passes over the next token.
  void Next() {
    Peek();
    FHead = Slot(1);
    --FCount;
  }

 private:
  /// The ring's size is a power of two.
  std::size_t Slot(std::size_t AIndex) const { return (FHead + AIndex) & (FRing.size() - 1); }
  /// Doubles the ring, the tokens in view first.
  void Grow() {
    std::vector<TKeptToken> Ring(FRing.size() * 2);
    for (std::size_t I = 0; I < FCount; ++I)
      std::swap(Ring[I], FRing[Slot(I)]);
    FRing.swap(Ring);
    FHead = 0;
  }

  TScanner& FScanner;
  std::vector<TKeptToken> FRing;
  std::size_t FHead = 0;
  std::size_t FCount = 0;
};

/// True for the identifier AToken when it is ALower (lower case) in any letter case.
bool IsWord(const TToken& AToken, std::u16string_view ALower) {
  return AToken.TokenType == ttIdentifier && EqualsInAnyCase(AToken.Text, ALower);
}

/// What an open frame of the form is: an object, an item, a collection, a list or a set.
enum class TFrameKind {
  fkObject,      ///< object, inherited or inline ... end
  fkItem,        ///< a collection's item ... end
  fkCollection,  ///< < ... >
  fkList,        ///< ( ... )
  fkSet,         ///< [ ... ]
};

/// An open frame of the form.
struct TFrame {
  TFrameKind Kind = TFrameKind::fkObject;
  /// The start of the keys of what it holds, in lower case (tform1.button1,
  /// tform1.listview1.columns[0]); for a collection, the key of the collection's property.
  std::u16string Path;
  /// Its texts have keys: false inside a list or a set, or outside every object.
  bool Keyed = true;
  /// An object: the objects it holds restart their keys from the form's class.
  bool ChildrenRestart = true;
  /// An object of the class TMenuItem, whose '-' is a separator.
  bool MenuItem = false;
  /// A collection: how many items it has had so far.
  std::size_t Items = 0;
};

/// A character constant as the source writes it.
struct TCharConstant {
  /// The scanner's tokens it is made of, the '#' included.
  std::size_t Tokens = 0;
  /// Its character.
  char32_t Code = 0;
  /// The column just past its last character.
  std::int64_t EndCol = 0;
};

/// One pass over the tokens of a form text.
class TFormReader {
 public:
  TFormReader(TScanner& AScanner, TLiteralList* ALiterals)
      : FTokens(AScanner), FText(AScanner.Text()), FLiterals(ALiterals) {
    if (FLiterals) FLiterals->Clear();
  }

  /// Reads the whole text and returns its constants.
  TConstants Read() {
    while (Peek().TokenType != ttNone)
      ReadNext();
    return std::move(FConstants);
  }

 private:
  const TToken& Peek(std::size_t AIndex = 0) { return FTokens.Peek(AIndex).Token; }

  /// One step in the innermost open frame.
  void ReadNext() {
    if (FFrames.empty()) return ReadStatement();
    switch (FFrames.back().Kind) {
      case TFrameKind::fkCollection:
        return ReadInCollection();
      case TFrameKind::fkList:
        return ReadInList(u')');
      case TFrameKind::fkSet:
        return ReadInList(u']');
      default:
        return ReadStatement();
    }
  }

  /// In an object or an item, or outside every object: a nested object, its end, a property,
  /// or anything else, passed over (a string as a constant without a key).
  void ReadStatement() {
    if (Peek().TokenType == ttIdentifier && !StartsProperty(1)) {
      const TToken& Word = Peek();
      if (IsWord(Word, u"object") || IsWord(Word, u"inherited") || IsWord(Word, u"inline"))
        return ReadObjectHeader();
      if (IsWord(Word, u"end")) return ReadEnd();
    }
    if (Peek().TokenType == ttIdentifier) return ReadProperty();
    if (IsPieceStart(0)) return ReadRun({}, false);
    FTokens.Next();
  }

  /// True when the token AIndex places ahead follows a word that is a property's name.
  bool StartsProperty(std::size_t AIndex) {
    return Peek(AIndex).IsSpecialChar(u'=') || Peek(AIndex).IsSpecialChar(u'.');
  }

  /// 'object Name: TClass [index]': opens the object.
  void ReadObjectHeader() {
    const bool Inline = IsWord(Peek(), u"inline");
    FTokens.Next();
    std::u16string Name;
    if (Peek().TokenType == ttIdentifier) {
      Name = Peek().Text;
      FTokens.Next();
    }
    std::u16string Class;
    if (Peek().IsSpecialChar(u':')) {
      FTokens.Next();
      if (Peek().TokenType == ttIdentifier) {
        Class = Peek().Text;
        FTokens.Next();
      }
    } else {
      Class = std::move(Name);  // 'object TClass': an object without a name
      Name.clear();
    }
    if (Peek().IsSpecialChar(u'[')) SkipIndex();
    OpenObject(Lowered(Name), Lowered(Class), Inline);
  }

  /// Opens an object. The form (the first object) keys its texts by its class; an object inside
  /// it by the form's class and its name, but inside an inline object (a frame), by the path of
  /// the object it sits in and its name.
  void OpenObject(const std::u16string& AName, const std::u16string& AClass, bool AInline) {
    const TFrame* Parent = InnermostObject();
    TFrame Frame;
    Frame.Kind = TFrameKind::fkObject;
    Frame.MenuItem = AClass == u"tmenuitem";
    if (!Parent) {
      Frame.Path = AClass;
      Frame.Keyed = FFrames.empty();
    } else {
      Frame.Path = Parent->ChildrenRestart ? OutermostObject()->Path : Parent->Path;
      if (!AName.empty()) Frame.Path += u'.' + AName;
      Frame.Keyed = Parent->Keyed && FFrames.back().Keyed;
      Frame.ChildrenRestart = Parent->ChildrenRestart && !AInline;
    }
    FFrames.push_back(std::move(Frame));
  }

  /// The innermost open object, or null.
  const TFrame* InnermostObject() const {
    for (auto Frame = FFrames.rbegin(); Frame != FFrames.rend(); ++Frame)
      if (Frame->Kind == TFrameKind::fkObject) return &*Frame;
    return nullptr;
  }

  /// The outermost open object (the form), or null.
  const TFrame* OutermostObject() const {
    for (const TFrame& Frame : FFrames)
      if (Frame.Kind == TFrameKind::fkObject) return &Frame;
    return nullptr;
  }

  /// Passes over '[index]' (an object's place among its ancestor's, a collection item's
  /// order), but for a string, which stays to be read as one.
  void SkipIndex() {
    FTokens.Next();
    while (Peek().TokenType != ttNone && Peek().TokenType != ttString && !IsPieceStart(0)) {
      const bool Closes = Peek().IsSpecialChar(u']');
      FTokens.Next();
      if (Closes) return;
    }
  }

  /// 'end': closes the innermost object or item, and whatever was left open inside it.
  void ReadEnd() {
    FTokens.Next();
    while (!FFrames.empty()) {
      const TFrameKind Kind = FFrames.back().Kind;
      FFrames.pop_back();
      if (Kind == TFrameKind::fkObject || Kind == TFrameKind::fkItem) return;
    }
  }

  /// 'Name = value' or 'Sub.Name = value'; words that are no property's name are passed over.
  void ReadProperty() {
    std::u16string Path = Lowered(Peek().Text);
    FTokens.Next();
    while (Peek().IsSpecialChar(u'.') && Peek(1).TokenType == ttIdentifier) {
      Path += u'.';
      Path += Lowered(Peek(1).Text);
      FTokens.Next();
      FTokens.Next();
    }
    if (!Peek().IsSpecialChar(u'=')) return;
    const std::int64_t Line = Peek().Line;
    FTokens.Next();
    ReadValue(Path, Line);
  }

  /// The value of the property APath whose equals sign is on the line ALine. Nothing on that
  /// line but a string's first piece means the value was binary data, which the scanner passed
  /// over as a comment: what follows is the next property.
  void ReadValue(const std::u16string& APath, std::int64_t ALine) {
    const TFrame* Owner = FFrames.empty() ? nullptr : &FFrames.back();
    const bool Keyed = Owner && Owner->Keyed &&
                       (Owner->Kind == TFrameKind::fkObject || Owner->Kind == TFrameKind::fkItem);
    if (IsPieceStart(0)) {
      if (!Keyed || !IsTranslated(APath)) return ReadRun({}, false);
      const bool MayBeSeparator = Owner->MenuItem && APath.find(u'.') == std::u16string::npos;
      return ReadRun(Owner->Path + u'.' + APath, MayBeSeparator);
    }
    if (Peek().Line != ALine) return;
    if (const std::optional<TFrameKind> Kind = OpenedBy(Peek()))
      return OpenNested(*Kind, Keyed ? Owner->Path + u'.' + APath : std::u16string(), Keyed);
    // A number, an identifier or a name with dots, with a sign or an exponent: the rest of the
    // line, but a string, which is read as one.
    while (Peek().TokenType != ttNone && Peek().Line == ALine && !IsPieceStart(0))
      FTokens.Next();
  }

  /// The frame that AToken opens as a value: a list, a set or a collection; none for another.
  static std::optional<TFrameKind> OpenedBy(const TToken& AToken) {
    if (AToken.IsSpecialChar(u'(')) return TFrameKind::fkList;
    if (AToken.IsSpecialChar(u'[')) return TFrameKind::fkSet;
    if (AToken.IsSpecialChar(u'<')) return TFrameKind::fkCollection;
    return std::nullopt;
  }

  /// Passes over the token that opens a frame of the kind AKind and opens it. A collection's
  /// items are keyed by APath when AKeyed; nothing in a list or a set has a key.
  void OpenNested(TFrameKind AKind, std::u16string APath, bool AKeyed) {
    TFrame Frame;
    Frame.Kind = AKind;
    Frame.Path = std::move(APath);
    Frame.Keyed = AKeyed && AKind == TFrameKind::fkCollection;
    FTokens.Next();
    FFrames.push_back(std::move(Frame));
  }

  /// In a collection: 'item' opens the next item, '>' closes the collection; anything else is
  /// read as in an object.
  void ReadInCollection() {
    TFrame& Collection = FFrames.back();
    if (IsWord(Peek(), u"item") && !StartsProperty(1)) {
      FTokens.Next();
      if (Peek().IsSpecialChar(u'[')) SkipIndex();
      TFrame Item;
      Item.Kind = TFrameKind::fkItem;
      Item.Keyed = Collection.Keyed;
      if (Item.Keyed) Item.Path = Collection.Path + u'[' + Number(Collection.Items) + u']';
      ++Collection.Items;
      FFrames.push_back(std::move(Item));
      return;
    }
    if (Peek().IsSpecialChar(u'>')) {
      FTokens.Next();
      FFrames.pop_back();
      return;
    }
    ReadStatement();
  }

  /// In a list or a set that AClose closes: each string a constant without a key, nested lists,
  /// sets and collections opened; anything else passed over.
  void ReadInList(char16_t AClose) {
    if (Peek().IsSpecialChar(AClose)) {
      FTokens.Next();
      FFrames.pop_back();
    } else if (IsPieceStart(0)) {
      ReadRun({}, false);
    } else if (const std::optional<TFrameKind> Kind = OpenedBy(Peek())) {
      OpenNested(*Kind, {}, false);
    } else {
      FTokens.Next();
    }
  }

  static std::u16string Number(std::size_t AValue) {
    const std::string Digits = std::to_string(AValue);
    return std::u16string(Digits.begin(), Digits.end());
  }

  /// Reads the string whose first piece is next: pieces that touch or are joined by '+'. With
  /// a literal among them it is a constant, keyed by AKey unless AMayBeSeparator and it is '-'.
  void ReadRun(std::u16string AKey, bool AMayBeSeparator) {
    TConstant Constant;
    Constant.FirstLiteral = FLiteralCount;
    Constant.Line = Peek().Line;
    Constant.Col = Peek().Col;
    FValue.clear();
    TTextPosition End = ReadPiece(FValue);
    for (;;) {
      if (Peek().IsSpecialChar(u'+') && IsPieceStart(1)) {
        FTokens.Next();
      } else if (!IsPieceStart(0) || Peek().Line != End.Line || Peek().Col != End.Col) {
        break;
      }
      End = ReadPiece(FValue);
    }
    Constant.LiteralCount = FLiteralCount - Constant.FirstLiteral;
    if (Constant.LiteralCount == 0) return;
    Constant.Value = FValue;
    if (!(AMayBeSeparator && FValue == u"-")) Constant.ResourceKey = AKey;
    FConstants.Add(Constant);
  }

  /// Reads the piece the next token begins, appends its value to AValue and returns where the
  /// piece ends: just past its last character.
  TTextPosition ReadPiece(std::u16string& AValue) {
    const TKeptToken& Kept = FTokens.Peek();
    if (Kept.Token.TokenType == ttString) {
      AValue += Kept.Token.Text;
      ++FLiteralCount;
      if (FLiterals) FLiterals->Add(Kept.Token, Kept.End);
      const TTextPosition End{Kept.End.Line, Kept.End.Col + 1};
      FTokens.Next();
      return End;
    }
    const std::int64_t Line = Kept.Token.Line;
    const TCharConstant Char = *CharConstantAt(0);  // may grow the ring, which moves Kept
    const TTextPosition End{Line, Char.EndCol};
    AppendCodePoint(Char.Code, AValue);
    for (std::size_t I = 0; I < Char.Tokens; ++I)
      FTokens.Next();
    return End;
  }

  /// True when the token AIndex places ahead begins a piece.
  bool IsPieceStart(std::size_t AIndex) {
    const TToken& Token = Peek(AIndex);
    return Token.TokenType == ttString ||
           (Token.IsSpecialChar(u'#') && CharConstantAt(AIndex).has_value());
  }

  /// The character constant (#13, #$0D) that the '#' AIndex tokens ahead begins, read from the
  /// text at the token's place (the scanner splits #$0D into '#', '$', '0' and 'D'); none when
  /// no digit follows, the character is past U+10FFFF, or the digits end inside one of the
  /// scanner's tokens (#12.5), where the text and the tokens would not agree.
  std::optional<TCharConstant> CharConstantAt(std::size_t AIndex) {
    const TKeptToken& Hash = FTokens.Peek(AIndex);
    const std::int64_t Line = Hash.Token.Line;
    const std::int64_t Col = Hash.Token.Col;
    const std::size_t Start = Hash.Offset;
    char32_t Code = 0;
    std::size_t At = 0;
    if (!ReadCharCode(FText, Start, Code, At)) return std::nullopt;
    const std::int64_t End = Col + static_cast<std::int64_t>(At - Start);
    TCharConstant Char{1, Code, End};
    for (;; ++Char.Tokens) {
      const TToken& Token = Peek(AIndex + Char.Tokens);
      if (Token.TokenType == ttNone || Token.Line != Line || Token.Col >= End) break;
      if (Token.Col + static_cast<std::int64_t>(Token.Text.size()) > End) return std::nullopt;
    }
    return Char;
  }

  TTokenView FTokens;
  const std::u16string& FText;
  TLiteralList* FLiterals;
  /// The open frames, the outermost first.
  std::vector<TFrame> FFrames;
  /// Literals passed over so far.
  std::size_t FLiteralCount = 0;
  TConstants FConstants;
  std::u16string FValue;  // room for the value of the run being read, reused
};

}  // namespace

TConstants FindFormConstants(TScanner& AScanner, TLiteralList* ALiterals) {
  AScanner.Rewind();
  TConstants Constants = TFormReader(AScanner, ALiterals).Read();
  if (ALiterals) {
    ALiterals->Open = AScanner.TakeOpenLiteral();
    if (ALiterals->Open.TokenType == ttString) ALiterals->OpenEnd = AScanner.LiteralEnd();
  }
  AScanner.Rewind();
  return Constants;
}

bool IsBinaryForm(std::string_view AFirstBytes) {
  using namespace std::string_view_literals;
  return AFirstBytes.starts_with("TPF0"sv) || AFirstBytes.starts_with("\xFF\x0A\x00"sv);
}
