// Tests of the reader on its own: standard input read as one file; a unit and the
// resourcestrings of its include file; a file that cannot be read; the groups of each file;
// a literal left open at the end of a file.

#include "LiteralReader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../TestFiles.h"
#include "GroupNumbers.h"
#include "Utf8.h"

namespace {

// What a sink saw of one record.
struct TSeen {
  std::string Path;
  int64_t Serial = 0;
  bool Included = false;
  std::string Text;
  int64_t Group = 0;     // within its file, as the reader gave it
  int64_t RunGroup = 0;  // as a sink numbers it on through the files
  bool First = true;
  std::string Value;
  std::string Key;
  bool Closed = true;
  int64_t EndLine = 0;
  int64_t EndColumn = 0;
};

// A sink that keeps each record's path, codeset and text, and the rest of what it saw.
class TGatheringSink final : public TRecordSink {
 public:
  void Begin() override {}
  void Write(const TLiteralRecord& ARecord) override {
    Records.push_back(ARecord.File->Path + "|" + ARecord.File->Encoding + "|" +
                      EncodeUtf8(ARecord.Text, false));
    if (ARecord.File->Serial != FSerial) {
      FSerial = ARecord.File->Serial;
      FGroups.NextFile();
    }
    FNumber.Bytes().clear();
    FGroups.Append(ARecord.Group, FNumber);
    Seen.push_back({ARecord.File->Path, ARecord.File->Serial, ARecord.File->Included,
                    EncodeUtf8(ARecord.Text, false), ARecord.Group, std::stoll(FNumber.Bytes()),
                    ARecord.First, EncodeUtf8(ARecord.Value, false),
                    EncodeUtf8(ARecord.ResourceKey, false), ARecord.Closed, ARecord.EndLine,
                    ARecord.EndColumn});
  }
  void End() override {}

  // The texts seen, each with its group in its file and its number through the files.
  std::vector<std::string> Groups() const {
    std::vector<std::string> Texts;
    for (const TSeen& Record : Seen)
      Texts.push_back(Record.Text + " " + std::to_string(Record.Group) + "/" +
                      std::to_string(Record.RunGroup));
    return Texts;
  }

  std::vector<std::string> Records;
  std::vector<TSeen> Seen;

 private:
  int64_t FSerial = 0;
  TGroupNumbers FGroups;
  TBlockOutput FNumber;  // where a number is written, and read back
};

// Settings that decode what is not UTF-8 as cp1252.
TExportSettings Cp1252Settings() {
  TExportSettings Settings;
  Settings.Fallback.Name = "cp1252";
  EXPECT_TRUE(platform::DecoderCodePage("cp1252", Settings.Fallback.CodePage));
  return Settings;
}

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
  const TExportSettings Settings = Cp1252Settings();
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

TEST(LiteralReaderTest, AUnitIsFollowedByTheResourcestringsOfItsIncludeFileKeyedByTheUnit) {
  TScratchDir Dir;
  const auto Unit = Dir.Write("demo.pas",
                              "unit Demo;\ninterface\n{$I strs.inc}\nconst\n  cOwn = 'own';\n"
                              "implementation\nend.\n");
  Dir.Write("strs.inc", "resourcestring\n  sHello = 'Hello';\nconst\n  cPlain = 'plain';\n");
  const TExportSettings Settings = Cp1252Settings();
  TGatheringSink Sink;
  TLiteralReader Reader(Settings, Sink);
  std::u16string Error;
  ASSERT_TRUE(Reader.Export(nullptr, U16Path(Unit), U16Path(Unit), Error))
      << EncodeUtf8(Error, false);
  ASSERT_EQ(Sink.Seen.size(), 2u);
  const TSeen& Own = Sink.Seen[0];
  EXPECT_EQ(Own.Path, Unit.string());
  EXPECT_FALSE(Own.Included);
  EXPECT_EQ(Own.Text, "own");
  EXPECT_EQ(Own.Key, "");
  // The include file's own path, its resourcestring alone, keyed by the unit that includes it.
  const TSeen& Included = Sink.Seen[1];
  EXPECT_EQ(Included.Path, (Dir.Path / "strs.inc").string());
  EXPECT_TRUE(Included.Included);
  EXPECT_NE(Included.Serial, Own.Serial);
  EXPECT_EQ(Included.Text, "Hello");
  EXPECT_EQ(Included.Key, "demo.shello");
  EXPECT_EQ(Included.Group, 1);
  EXPECT_EQ(Reader.Counts().Files, 1);  // the unit; its include file is read as a part of it
}

TEST(LiteralReaderTest, AFileThatCannotBeReadIsReportedWithNothingWrittenAndTheNextIsRead) {
  TScratchDir Dir;
  const auto Missing = Dir.Path / "missing.pas";
  const auto Next = Dir.Write("next.pas", "s := 'n';\n");
  const TExportSettings Settings = Cp1252Settings();
  TGatheringSink Sink;
  TLiteralReader Reader(Settings, Sink);
  std::u16string Error;
  EXPECT_FALSE(Reader.Export(nullptr, U16Path(Missing), u"missing.pas", Error));
  EXPECT_FALSE(Error.empty());
  EXPECT_FALSE(Reader.MayReadAgainAlone());  // not a file memory left out
  EXPECT_TRUE(Sink.Records.empty());
  EXPECT_EQ(Reader.Counts().Files, 0);
  ASSERT_TRUE(Reader.Export(nullptr, U16Path(Next), u"next.pas", Error))
      << EncodeUtf8(Error, false);
  EXPECT_TRUE(Error.empty());
  EXPECT_EQ(Sink.Records, (std::vector<std::string>{"next.pas|utf-8|n"}));
  EXPECT_EQ(Reader.Counts().Files, 1);
  EXPECT_EQ(Reader.Counts().Literals, 1);
}

TEST(LiteralReaderTest, EachFileNumbersItsGroupsFromOneAndASinkNumbersThemOnAcrossFiles) {
  TScratchDir Dir;
  // The pieces of a constant share its group; constants the choice leaves out take none.
  const auto A = Dir.Write("a.pas",
                           "unit A;\ninterface\nresourcestring\n  rs = 'r1' + 'r2';\n"
                           "implementation\nbegin\n  s := 'x' + 'y';\n  t := 'z';\nend.\n");
  const auto B = Dir.Write("b.pas", "s := 'p';\nt := 'q' 'w';\n");
  struct TCase {
    TResourceStrings Choice;
    std::vector<std::string> Groups;
  };
  const TCase Cases[] = {
      {TResourceStrings::rsAll,
       {"r1 1/1", "r2 1/1", "x 2/2", "y 2/2", "z 3/3", "p 1/4", "q 2/5", "w 2/5"}},
      {TResourceStrings::rsOnly, {"r1 1/1", "r2 1/1"}},
      {TResourceStrings::rsExclude, {"x 1/1", "y 1/1", "z 2/2", "p 1/3", "q 2/4", "w 2/4"}},
  };
  for (const TCase& Case : Cases) {
    TExportSettings Settings = Cp1252Settings();
    Settings.ResourceStrings = Case.Choice;
    TGatheringSink Sink;
    TLiteralReader Reader(Settings, Sink);
    std::u16string Error;
    ASSERT_TRUE(Reader.Export(nullptr, U16Path(A), u"a.pas", Error));
    ASSERT_TRUE(Reader.Export(nullptr, U16Path(B), u"b.pas", Error));
    EXPECT_EQ(Sink.Groups(), Case.Groups) << static_cast<int>(Case.Choice);
    // Only a constant's first piece carries its whole text.
    for (const TSeen& Record : Sink.Seen) {
      const bool Further = Record.Text == "r2" || Record.Text == "y" || Record.Text == "w";
      EXPECT_EQ(Record.First, !Further) << Record.Text;
    }
  }
}

TEST(LiteralReaderTest, ALiteralLeftOpenEndsAtTheEndOfTheFileAsAConstantOfItsOwn) {
  TScratchDir Dir;
  const auto File = Dir.Write("open.pas", "x := 'a' + 'b';\ny := 'left open");
  const TExportSettings Settings = Cp1252Settings();
  TGatheringSink Sink;
  TLiteralReader Reader(Settings, Sink);
  std::u16string Error;
  ASSERT_TRUE(Reader.Export(nullptr, U16Path(File), u"open.pas", Error));
  ASSERT_EQ(Sink.Seen.size(), 3u);
  const TSeen& Open = Sink.Seen[2];
  EXPECT_EQ(Open.Text, "left open");
  EXPECT_FALSE(Open.Closed);
  EXPECT_TRUE(Open.First);
  EXPECT_EQ(Open.Value, "left open");
  EXPECT_EQ(Open.Group, 2);
  // Just past the file's last character, where the closing quote would stand.
  EXPECT_EQ(Open.EndLine, 2);
  EXPECT_EQ(Open.EndColumn, 16);
  EXPECT_TRUE(Sink.Seen[0].Closed);
  EXPECT_EQ(Reader.Counts().Literals, 3);
  EXPECT_EQ(Reader.Counts().OpenLiterals, 1);
}
