// Tests of decoding single-byte code pages, which go through a table of their characters that
// both systems share: each byte is one character of its own wherever the pieces are cut and
// whatever byte stands beside it, the pages give their published characters, and an
// unassigned byte is the C1 control of its value below 0xA0 and U+FFFD above.

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "Platform.h"
#include "SingleByte.h"

namespace {

// The pages a {$codepage} directive may name that are one byte to a character.
const char* const kPages[] = {
    "cp437",   "cp646",   "cp737",   "cp775",   "cp850",   "cp852",   "cp855",  "cp856",  "cp857",
    "cp860",   "cp861",   "cp862",   "cp863",   "cp864",   "cp865",   "cp866",  "cp869",  "cp874",
    "cp1250",  "cp1251",  "cp1252",  "cp1253",  "cp1254",  "cp1255",  "cp1256", "cp1257", "cp1258",
    "8859-1",  "8859-2",  "8859-3",  "8859-4",  "8859-5",  "8859-6",  "8859-7", "8859-8", "8859-9",
    "8859-10", "8859-11", "8859-13", "8859-14", "8859-15", "8859-16", "koi8-r", "koi8-u"};

// Decodes ABytes in APiece bytes at a time, as a file is read, with ADecoder restarted first.
std::u16string DecodedBy(platform::TTextDecoder& ADecoder, const std::string& ABytes,
                         size_t APiece) {
  std::u16string Text;
  std::string Left;
  for (size_t At = 0; At < ABytes.size(); At += APiece) {
    Left += ABytes.substr(At, APiece);
    const bool Last = At + APiece >= ABytes.size();
    Left.erase(0, ADecoder.Decode(Left, Last, Text));
  }
  return Text;
}

// ABytes decoded from ACodeset, the way the programs are told a codeset: by DecoderCodePage.
std::u16string Decoded(const std::string& ACodeset, const std::string& ABytes, size_t APiece) {
  std::string CodePage;
  EXPECT_TRUE(platform::DecoderCodePage(ACodeset, CodePage)) << ACodeset;
  platform::TTextDecoder Decoder(CodePage);
  Decoder.Restart();
  return DecodedBy(Decoder, ABytes, APiece);
}

// ABytes decoded as a file that declares APage with a {$codepage} directive.
std::u16string DecodedAsDeclared(const std::string& APage, const std::string& ABytes,
                                 size_t APiece) {
  platform::TTextDecoder Decoder;
  EXPECT_TRUE(Decoder.Restart({TDeclaredKind::dkCodePage, APage})) << APage;
  return DecodedBy(Decoder, ABytes, APiece);
}

}  // namespace

TEST(SingleByteTest, EveryByteIsOneCharacterOfItsOwnWhateverFollowsAndWhereverPiecesEnd) {
  // Every byte followed by every byte: a converter that composes a letter with the mark after
  // it, or that holds a letter back and puts what follows before it, fails some pair.
  std::string Pairs;
  for (int First = 0; First < 256; ++First)
    for (int Second = 0; Second < 256; ++Second) {
      Pairs.push_back(static_cast<char>(First));
      Pairs.push_back(static_cast<char>(Second));
    }
  for (const std::string Page : kPages) {
    std::u16string Alone;  // the character of each byte, decoded on its own
    for (int Byte = 0; Byte < 256; ++Byte) {
      const std::u16string Unit = Decoded(Page, std::string(1, static_cast<char>(Byte)), 1);
      ASSERT_EQ(Unit.size(), 1u) << Page << " byte " << Byte;
      if (Byte < 0x80) {
        EXPECT_EQ(Unit[0], Byte) << Page << " keeps ASCII";
      }
      Alone += Unit;
    }
    std::u16string Expected;
    for (size_t I = 0; I < Pairs.size(); ++I)
      Expected.push_back(Alone[static_cast<unsigned char>(Pairs[I])]);
    for (size_t Piece : {size_t{1}, size_t{4093}, Pairs.size()}) {
      EXPECT_EQ(Decoded(Page, Pairs, Piece), Expected) << Page << " in pieces of " << Piece;
      EXPECT_EQ(DecodedAsDeclared(Page, Pairs, Piece), Expected) << Page << " declared";
    }
  }
}

TEST(SingleByteTest, BlocksOfAsciiDecodeAsEveryByteLookedUp) {
  // ASCII is widened in blocks (sixteen bytes with SSE2, eight elsewhere) where the table keeps
  // it; a byte from 0x80 up at every place of two blocks and after them, or none, in texts from
  // shorter than a block up, appended to text already there, decodes as the lookup of each byte
  // does. A table whose ASCII is not ASCII's (as iconv may give one) is looked up throughout.
  TByteUnits AlphaForA = FindSingleBytePage(1252)->Units;
  AlphaForA['A'] = u'\u0391';
  const TByteUnits* const Tables[] = {&FindSingleBytePage(1252)->Units,
                                      &FindSingleBytePage(20866)->Units, &AlphaForA};
  for (size_t T = 0; T < std::size(Tables); ++T) {
    for (size_t Length = 0; Length <= 48; ++Length) {
      for (size_t At = 0; At <= Length; ++At) {  // At == Length: ASCII alone
        std::string Bytes;
        for (size_t I = 0; I < Length; ++I)  // distinct bytes, 'A' first
          Bytes.push_back(static_cast<char>(I == At ? 0x80 + I * 3 % 0x80 : 0x41 + I * 5 % 0x3F));
        std::u16string Expected = u"kept";
        for (char Byte : Bytes)
          Expected.push_back((*Tables[T])[static_cast<unsigned char>(Byte)]);
        std::u16string Text = u"kept";
        AppendSingleByteDecoded(*Tables[T], Bytes, Text);
        EXPECT_EQ(Text, Expected) << "table " << T << ", byte from 0x80 up at " << At << " of "
                                  << Length;
      }
    }
  }
}

TEST(SingleByteTest, PagesGiveTheirPublishedCharacters) {
  struct TCase {
    std::string Codeset;
    std::string Bytes;
    std::u16string Expected;
  };
  const TCase Cases[] = {
      {"cp1252", std::string("a\x80\xE9\x9F\0z", 6), std::u16string(u"a\u20AC\u00E9\u0178\0z", 6)},
      // A letter and its point, and letters with their combining marks, stay as their bytes.
      {"cp1255", "\xE1\xCC\xE0\xC9\xCA", u"\u05D1\u05BC\u05D0\u05B9\u05BA"},
      {"cp1258",
       "A\xEC\xD2"
       "a\xF2",
       u"A\u0301\u0309a\u0323"},
      {"cp1251", "\xCF\xF0\xE8", u"\u041F\u0440\u0438"},
      {"cp874", "\x80\xA1\xDF", u"\u20AC\u0E01\u0E3F"},
      {"cp437", "\x80\xB0", u"\u00C7\u2591"},
      {"cp856", "\x80\xEE\xFA", u"\u05D0\u00AF\u00B7"},
      {"cp864", "%\xA0\xA2", u"%\u00A0\uFE82"},
      {"8859-1", "\xA0\xE9\xFF", u"\u00A0\u00E9\u00FF"},
      {"8859-7", "\xA1\xA4\xAA", u"\u2018\u20AC\u037A"},
      {"8859-8", "\xAF\xE0\xFD", u"\u00AF\u05D0\u200E"},
      {"8859-10", "\xA1\xBD", u"\u0104\u2015"},
      {"8859-11", "\xA1\xFB", u"\u0E01\u0E5B"},
      {"8859-14", "\xA1\xFF", u"\u1E02\u00FF"},
      {"8859-15", "\xA4\xBD", u"\u20AC\u0153"},
      {"8859-16", "\xA4\xAA", u"\u20AC\u0218"},
      {"koi8-r", "\xC1\xFE", u"\u0430\u0427"},
      {"koi8-u", "\xA4\xAE\xBE", u"\u0454\u255D\u256C"},
  };
  for (const TCase& Case : Cases) {
    EXPECT_EQ(Decoded(Case.Codeset, Case.Bytes, Case.Bytes.size()), Case.Expected) << Case.Codeset;
    EXPECT_EQ(Decoded(Case.Codeset, Case.Bytes, 1), Case.Expected) << Case.Codeset;
    EXPECT_EQ(DecodedAsDeclared(Case.Codeset, Case.Bytes, 1), Case.Expected) << Case.Codeset;
  }
}

TEST(SingleByteTest, UnassignedBytesAreC1ControlsBelowA0AndReplacementCharactersAbove) {
  struct TCase {
    std::string Codeset;
    std::string C1;        // the unassigned bytes from 0x80 to 0x9F
    std::string Replaced;  // those from 0xA0 on
  };
  const TCase Cases[] = {
      {"cp646", "", "\xA0\xC1\xE9\xFF"},  // ASCII has no byte from 0x80 on at all
      {"cp856", "\x9B\x9D\x9F",
       "\xA0\xA1\xA2\xA3\xA4\xA5\xA6\xA7\xA8\xAD\xB5\xB6\xB7\xC6\xC7\xD0\xD1\xD2\xD3\xD4\xD5\xD6"
       "\xD7\xD8\xDE\xE0\xE1\xE2\xE3\xE4\xE5\xE7\xE8\xE9\xEA\xEB\xEC\xED"},
      {"cp857", "", "\xD5\xE7\xF2"},
      {"cp864", "\x9B\x9C\x9F", "\xA6\xA7\xFF"},
      {"cp869", "\x80\x81\x82\x83\x84\x85\x87\x93\x94", ""},
      {"cp874",
       "\x81\x82\x83\x84\x86\x87\x88\x89\x8A\x8B\x8C\x8D\x8E\x8F\x90\x98\x99\x9A\x9B\x9C\x9D\x9E"
       "\x9F",
       "\xDB\xDC\xDD\xDE\xFC\xFD\xFE\xFF"},
      {"cp1250", "\x81\x83\x88\x90\x98", ""},
      {"cp1251", "\x98", ""},
      {"cp1252", "\x81\x8D\x8F\x90\x9D", ""},
      {"cp1253", "\x81\x88\x8A\x8C\x8D\x8E\x8F\x90\x98\x9A\x9C\x9D\x9E\x9F", "\xAA\xD2\xFF"},
      {"cp1254", "\x81\x8D\x8E\x8F\x90\x9D\x9E", ""},
      {"cp1255", "\x81\x8A\x8C\x8D\x8E\x8F\x90\x9A\x9C\x9D\x9E\x9F",
       "\xD9\xDA\xDB\xDC\xDD\xDE\xDF\xFB\xFC\xFF"},
      {"cp1257", "\x81\x83\x88\x8A\x8C\x90\x98\x9A\x9C\x9F", "\xA1\xA5"},
      {"cp1258", "\x81\x8A\x8D\x8E\x8F\x90\x9A\x9D\x9E", ""},
      {"8859-3", "", "\xA5\xAE\xBE\xC3\xD0\xE3\xF0"},
      {"8859-6", "",
       "\xA1\xA2\xA3\xA5\xA6\xA7\xA8\xA9\xAA\xAB\xAE\xAF\xB0\xB1\xB2\xB3\xB4\xB5\xB6\xB7\xB8\xB9"
       "\xBA\xBC\xBD\xBE\xC0\xDB\xDC\xDD\xDE\xDF\xF3\xF4\xF5\xF6\xF7\xF8\xF9\xFA\xFB\xFC\xFD\xFE"
       "\xFF"},
      {"8859-7", "", "\xAE\xD2\xFF"},
      {"8859-8", "",
       "\xA1\xBF\xC0\xC1\xC2\xC3\xC4\xC5\xC6\xC7\xC8\xC9\xCA\xCB\xCC\xCD\xCE\xCF\xD0\xD1\xD2\xD3"
       "\xD4\xD5\xD6\xD7\xD8\xD9\xDA\xDB\xDC\xDD\xDE\xFB\xFC\xFF"},
      {"8859-11", "", "\xDB\xDC\xDD\xDE\xFC\xFD\xFE\xFF"},
  };
  for (const TCase& Case : Cases) {
    // Each between two letters, so that a replacement that moves shows.
    std::string Bytes = "a";
    std::u16string Expected = u"a";
    for (char Byte : Case.C1) {
      Bytes += {Byte, 'a'};
      Expected += {static_cast<char16_t>(static_cast<unsigned char>(Byte)), u'a'};
    }
    for (char Byte : Case.Replaced) {
      Bytes += {Byte, 'a'};
      Expected += u"\uFFFDa";
    }
    EXPECT_EQ(Decoded(Case.Codeset, Bytes, Bytes.size()), Expected) << Case.Codeset;
    EXPECT_EQ(DecodedAsDeclared(Case.Codeset, Bytes, 1), Expected) << Case.Codeset;
  }
}

TEST(SingleByteTest, EveryNameOfAPageDecodesByItsTable) {
  // The names people give a page, beside those a directive takes: each decodes what only the
  // page's table gives (the C1 control of an unassigned byte, a letter).
  struct TCase {
    std::vector<std::string> Names;
    std::string Bytes;
    std::u16string Expected;
  };
  const TCase Cases[] = {
      {{"cp1252", "CP1252", "windows-1252", "WINDOWS-1252", "1252"},
       "\x80\x81\x9D",
       u"\u20AC\u0081\u009D"},
      {{"8859-1", "iso-8859-1", "ISO8859-1", "iso_8859-1", "latin1", "28591"}, "\xE9", u"\u00E9"},
      {{"koi8-r", "KOI8-R", "koi8r", "20866"}, "\xC1", u"\u0430"},
      {{"cp437", "ibm437", "IBM437", "437"}, "\xB0", u"\u2591"},
      {{"8859-16", "ISO-8859-16", "28606"}, "\xAA", u"\u0218"},
  };
  for (const TCase& Case : Cases)
    for (const std::string& Name : Case.Names)
      EXPECT_EQ(Decoded(Name, Case.Bytes, 1), Case.Expected) << Name;
}
