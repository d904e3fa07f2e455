// Tests of the reader's own reading: standard input read as one file.

#include "LiteralReader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../TestFiles.h"
#include "Utf8.h"

namespace {

// A sink that keeps each record's path, codeset and text.
class TGatheringSink final : public TRecordSink {
 public:
  void Begin() override {}
  void Write(const TLiteralRecord& ARecord) override {
    Records.push_back(ARecord.File->Path + "|" + ARecord.File->Encoding + "|" +
                      EncodeUtf8(ARecord.Text, false));
  }
  void End() override {}

  std::vector<std::string> Records;
};

// Standard input read from a file while it lives, and from the null device after, so that the
// file can be removed (Windows removes no open file).
class TStdInFrom {
 public:
  explicit TStdInFrom(const std::filesystem::path& AFile)
      : Opened(std::freopen(AFile.string().c_str(), "rb", stdin) != nullptr) {}
  ~TStdInFrom() {
#ifdef _WIN32
    static_cast<void>(std::freopen("NUL", "rb", stdin));
#else
    static_cast<void>(std::freopen("/dev/null", "rb", stdin));
#endif
  }

  const bool Opened;
};

}  // namespace

TEST(LiteralReaderTest, StandardInputIsReadOnceAndDecodedAsAFileIs) {
  TScratchDir Dir;
  // Not UTF-8, so decoded a second time in the fallback codeset, from the bytes read once.
  const std::string Bytes = "x := 'caf\xe9';\ny := 'b';\n";
  const auto File = Dir.Write("in.pas", Bytes);
  const TStdInFrom Input(File);
  ASSERT_TRUE(Input.Opened);
  TExportSettings Settings;
  Settings.Fallback.Name = "cp1252";
  ASSERT_TRUE(platform::DecoderCodePage("cp1252", Settings.Fallback.CodePage));
  TGatheringSink Sink;
  TLiteralReader Reader(Settings, Sink);
  std::u16string Error;
  ASSERT_TRUE(Reader.ExportStandardInput(u"shown.pas", Error)) << EncodeUtf8(Error, false);
  EXPECT_EQ(Sink.Records,
            (std::vector<std::string>{"shown.pas|cp1252|caf\xc3\xa9", "shown.pas|cp1252|b"}));
  EXPECT_EQ(Reader.Counts().Files, 1);
  EXPECT_EQ(Reader.Counts().Bytes, static_cast<int64_t>(Bytes.size()));
  // The next file is read from its own path again, not from what standard input held.
  const auto Next = Dir.Write("next.pas", "'n'");
  ASSERT_TRUE(Reader.Export(nullptr, U16Path(Next), u"next.pas", Error));
  EXPECT_EQ(Sink.Records.back(), "next.pas|utf-8|n");
}
