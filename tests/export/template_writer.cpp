// template_writer: writes gettext templates through the export's units, for template_test.py
// to check with GNU gettext and polib on the host.
//
//   template_writer records IN OUT
//     IN holds records, each a text and a reference: a 32-bit little-endian count of UTF-16
//     units and the units (little-endian), then a 32-bit count of bytes and the reference's
//     UTF-8 bytes. OUT gets the template of those occurrences, in order.
//   template_writer pascal all|only|exclude OUT FILE...
//     OUT gets the template of the string constants of the Pascal files (UTF-8, a byte-order
//     mark skipped): every constant, only the resourcestrings, or only the others. A
//     resourcestring's reference is its key, any other's FILE:line.
//
// Files are read and written as bytes, so the output is the same on every system.

#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "Constants.h"
#include "PoWriter.h"
#include "Utf8.h"

namespace {

std::string ReadBytes(const char* AName) {
  std::ifstream In(AName, std::ios::binary);
  if (!In) throw std::runtime_error(std::string("cannot read ") + AName);
  return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

void WriteBytes(const char* AName, const std::string& ABytes) {
  std::ofstream Out(AName, std::ios::binary);
  Out.write(ABytes.data(), static_cast<std::streamsize>(ABytes.size()));
  if (!Out.flush()) throw std::runtime_error(std::string("cannot write ") + AName);
}

/// Reads a 32-bit little-endian count at AAt.
std::uint32_t ReadCount(const std::string& ABytes, std::size_t& AAt) {
  if (ABytes.size() - AAt < 4) throw std::runtime_error("records cut short");
  std::uint32_t Count = 0;
  for (int I = 3; I >= 0; --I)
    Count = Count << 8 | static_cast<unsigned char>(ABytes[AAt + I]);
  AAt += 4;
  return Count;
}

void AddRecords(const std::string& ABytes, TPoCatalogue& ACatalogue) {
  std::size_t At = 0;
  while (At < ABytes.size()) {
    const std::uint32_t Units = ReadCount(ABytes, At);
    if ((ABytes.size() - At) / 2 < Units) throw std::runtime_error("records cut short");
    std::u16string Text;
    for (std::uint32_t I = 0; I < Units; ++I, At += 2)
      Text.push_back(static_cast<char16_t>(static_cast<unsigned char>(ABytes[At]) |
                                           static_cast<unsigned char>(ABytes[At + 1]) << 8));
    const std::uint32_t Length = ReadCount(ABytes, At);
    if (ABytes.size() - At < Length) throw std::runtime_error("records cut short");
    ACatalogue.Add(Text, std::string_view(ABytes).substr(At, Length));
    At += Length;
  }
}

void AddPascal(TResourceStrings AChoice, const char* AName, TConstantFinder& AFinder,
               TPoCatalogue& ACatalogue) {
  std::string Bytes = ReadBytes(AName);
  if (Bytes.starts_with("\xEF\xBB\xBF")) Bytes.erase(0, 3);
  AddConstants(AFinder.Find(DecodeUtf8(Bytes, TInvalidBytes::Replace)), AName, AChoice, ACatalogue);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> Args(argv + 1, argv + argc);
  try {
    TPoCatalogue Catalogue;
    if (Args.size() == 3 && Args[0] == "records") {
      AddRecords(ReadBytes(argv[2]), Catalogue);
    } else if (Args.size() >= 3 && Args[0] == "pascal" &&
               (Args[1] == "all" || Args[1] == "only" || Args[1] == "exclude")) {
      const TResourceStrings Choice = Args[1] == "only"      ? TResourceStrings::rsOnly
                                      : Args[1] == "exclude" ? TResourceStrings::rsExclude
                                                             : TResourceStrings::rsAll;
      TConstantFinder Finder;
      for (std::size_t I = 3; I < Args.size(); ++I)
        AddPascal(Choice, argv[I + 1], Finder, Catalogue);
    } else {
      std::cerr << "usage: template_writer records IN OUT\n"
                   "       template_writer pascal all|only|exclude OUT FILE...\n";
      return 2;
    }
    std::string Out;
    Catalogue.Write(Out);
    WriteBytes(argv[3], Out);  // OUT is the third argument in both forms
  } catch (const std::exception& E) {
    std::cerr << "template_writer: " << E.what() << '\n';
    return 1;
  }
  return 0;
}
