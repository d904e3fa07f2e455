// Tests of UTF-16 file contents to text: both byte orders, ill-formed units, and pieces cut
// anywhere, inside a unit or between the halves of a pair.

#include "Utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// ABytes with the two bytes of each unit swapped; an odd last byte stays where it is.
std::string Swapped(std::string ABytes) {
  for (size_t I = 0; I + 1 < ABytes.size(); I += 2)
    std::swap(ABytes[I], ABytes[I + 1]);
  return ABytes;
}

// ABytes decoded in pieces of APiece bytes, each piece after what the one before left.
std::u16string DecodeInPieces(const std::string& ABytes, bool ABigEndian, size_t APiece) {
  std::u16string Text;
  std::string Carried;
  for (size_t At = 0; At < ABytes.size(); At += APiece) {
    std::string Piece = Carried + ABytes.substr(At, APiece);
    const bool Last = At + APiece >= ABytes.size();
    const size_t Taken = AppendDecodedUtf16(Piece, ABigEndian, Last, Text);
    EXPECT_LE(Piece.size() - Taken, kMaxUtf16CarryBytes);
    if (Last) {
      EXPECT_EQ(Taken, Piece.size());
    }
    Carried = Piece.substr(Taken);
  }
  return Text;
}

}  // namespace

TEST(Utf16, BothByteOrdersDecodeAlikeWhereverThePiecesAreCut) {
  struct Case {
    std::string LittleEndian;
    std::u16string Text;
  } Cases[] = {
      {std::string("\xFF\xFE'\0k\0'\0", 8), u"\uFEFF'k'"},
      {std::string("\xE9\0\x3D\xD8\x00\xDE", 6), u"\u00E9\U0001F600"},  // a pair
      {std::string("\x3D\xD8x\0", 4), u"\uFFFDx"},                      // a first half alone
      {std::string("\x00\xDEx\0", 4), u"\uFFFDx"},                      // a second half alone
      {std::string("\x3D\xD8\x3D\xD8\x00\xDE", 6), u"\uFFFD\U0001F600"},
      {std::string("x\0\x3D\xD8", 4), u"x\uFFFD"},  // a first half that ends the file
      {std::string("x\0y", 3), u"x\uFFFD"},         // a last byte without its second
      {std::string("\x3D\xD8y", 3), u"\uFFFD\uFFFD"},
      {std::string("\0\0", 2), std::u16string(1, u'\0')},
  };
  for (const Case& C : Cases) {
    for (bool BigEndian : {false, true}) {
      const std::string Bytes = BigEndian ? Swapped(C.LittleEndian) : C.LittleEndian;
      for (size_t Piece = 1; Piece <= Bytes.size(); ++Piece)
        EXPECT_EQ(DecodeInPieces(Bytes, BigEndian, Piece), C.Text)
            << (BigEndian ? "big" : "little") << "-endian case " << &C - Cases << ", pieces of "
            << Piece;
    }
  }
}
