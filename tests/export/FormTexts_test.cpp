// Tests of the constants of Lazarus form files and the keys of their translatable texts, on
// small forms and against the .lrj tables that Lazarus wrote for its installed forms.

#include "FormTexts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "Constants.h"
#include "Scanner.h"
#include "Utf8.h"

namespace {

/// Where Lazarus keeps its sources, forms and tables.
const char* const kLazarus = "/usr/lib/lazarus";

/// A constant as the tests compare them: its text, its key and how many literals it holds, the
/// text and the key in UTF-8.
struct TExpected {
  std::string Value;
  std::string Key = {};
  std::size_t LiteralCount = 1;

  bool operator==(const TExpected&) const = default;
};

void PrintTo(const TExpected& AValue, std::ostream* AOut) {
  *AOut << "{\"" << AValue.Value << "\", \"" << AValue.Key << "\", " << AValue.LiteralCount << '}';
}

std::vector<TExpected> Project(const TConstants& AConstants) {
  std::vector<TExpected> Result;
  for (const TConstant& C : AConstants)
    Result.push_back(
        {EncodeUtf8(C.Value, false), EncodeUtf8(C.ResourceKey, false), C.LiteralCount});
  return Result;
}

/// A literal as the tests compare them: its text and where it begins and ends.
std::string Describe(std::u16string_view AText, std::int64_t ALine, std::int64_t ACol,
                     TTextPosition AEnd) {
  return EncodeUtf8(AText, false) + '@' + std::to_string(ALine) + ':' + std::to_string(ACol) + '-' +
         std::to_string(AEnd.Line) + ':' + std::to_string(AEnd.Col);
}

/// The literals the literal pull of AScanner gives from where it stands, and the one left open.
std::vector<std::string> Pull(TScanner& AScanner) {
  std::vector<std::string> Literals;
  for (const TToken* Token = &AScanner.NextLiteral(); Token->TokenType == ttString;
       Token = &AScanner.NextLiteral())
    Literals.push_back(Describe(Token->Text, Token->Line, Token->Col, AScanner.LiteralEnd()));
  const TToken Open = AScanner.OpenLiteral();
  if (Open.TokenType == ttString)
    Literals.push_back("open " + Describe(Open.Text, Open.Line, Open.Col, AScanner.LiteralEnd()));
  return Literals;
}

/// The literals AList holds, and the one left open.
std::vector<std::string> Listed(const TLiteralList& AList) {
  std::vector<std::string> Literals;
  for (std::size_t I = 0; I < AList.Size(); ++I)
    Literals.push_back(Describe(AList.Text(AList[I]), AList[I].Line, AList[I].Col,
                                {AList[I].EndLine, AList[I].EndCol}));
  if (AList.Open.TokenType == ttString)
    Literals.push_back("open " +
                       Describe(AList.Open.Text, AList.Open.Line, AList.Open.Col, AList.OpenEnd));
  return Literals;
}

/// The constants of the form text AText, having checked what every search must hold to: they
/// tile the literals of the literal pull in order, the literals listed are the pull's, and the
/// scanner is left at the start of the text. AWhat names the text in a failure.
TConstants FindChecked(const std::u16string& AText, const std::string& AWhat) {
  TScanner Scanner;
  Scanner.SetText(AText);
  TLiteralList Literals;
  // A scanner that has read on must be read from the start again.
  Scanner.NextToken();
  TConstants Constants = FindFormConstants(Scanner, &Literals);
  const std::vector<std::string> Pulled = Pull(Scanner);
  EXPECT_EQ(Listed(Literals), Pulled) << AWhat;
  std::size_t Next = 0;
  for (const TConstant& Constant : Constants) {
    EXPECT_EQ(Constant.FirstLiteral, Next) << AWhat;
    EXPECT_GE(Constant.LiteralCount, 1u) << AWhat;
    Next = Constant.FirstLiteral + Constant.LiteralCount;
  }
  EXPECT_EQ(Next, Literals.Size()) << AWhat;
  return Constants;
}

std::vector<TExpected> Find(const std::u16string& AText) {
  return Project(FindChecked(AText, EncodeUtf8(AText, false)));
}

/// The keyed texts of AConstants, as key and value in UTF-8, in order.
std::vector<std::pair<std::string, std::string>> KeyedTexts(const TConstants& AConstants) {
  std::vector<std::pair<std::string, std::string>> Texts;
  for (const TConstant& C : AConstants)
    if (!C.ResourceKey.empty())
      Texts.emplace_back(EncodeUtf8(C.ResourceKey, false), EncodeUtf8(C.Value, false));
  return Texts;
}

/// Reads the JSON string that opens at AAt (its quote), with its escapes, as UTF-16; AAt is
/// left past its closing quote.
std::u16string ReadJsonString(const std::string& AJson, std::size_t& AAt) {
  std::string Plain;
  std::u16string Text;
  const auto Flush = [&] {
    Text += DecodeUtf8(Plain, TInvalidBytes::Replace);
    Plain.clear();
  };
  for (++AAt; AAt < AJson.size() && AJson[AAt] != '"'; ++AAt) {
    if (AJson[AAt] != '\\') {
      Plain += AJson[AAt];
      continue;
    }
    Flush();
    const char Escape = AJson[++AAt];
    if (Escape == 'u') {
      Text += static_cast<char16_t>(std::stoi(AJson.substr(AAt + 1, 4), nullptr, 16));
      AAt += 4;
    } else {
      const std::string From = "bfnrt", To = "\b\f\n\r\t";
      const std::size_t Known = From.find(Escape);
      Text += static_cast<char16_t>(Known == std::string::npos ? Escape : To[Known]);
    }
  }
  Flush();
  ++AAt;
  return Text;
}

/// The names and values of the entries of the .lrj table AJson, in order.
std::vector<std::pair<std::string, std::string>> LrjTexts(const std::string& AJson) {
  std::vector<std::pair<std::string, std::string>> Texts;
  std::u16string Key;
  for (std::size_t At = 0; At < AJson.size();) {
    if (AJson[At] != '"') {
      ++At;
      continue;
    }
    const std::u16string String = ReadJsonString(AJson, At);
    while (At < AJson.size() && AJson[At] == ' ')
      ++At;
    if (At < AJson.size() && AJson[At] == ':') {
      Key = String;
    } else if (Key == u"name") {
      Texts.emplace_back(EncodeUtf8(String, false), std::string());
    } else if (Key == u"value" && !Texts.empty()) {
      Texts.back().second = EncodeUtf8(String, false);
    }
  }
  return Texts;
}

std::string ReadFile(const std::filesystem::path& APath) {
  std::ifstream In(APath, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
}

/// The installed files of Lazarus whose extension is AExtension.
std::vector<std::filesystem::path> InstalledFiles(const std::string& AExtension) {
  std::vector<std::filesystem::path> Files;
  std::error_code Error;
  if (!std::filesystem::is_directory(kLazarus, Error)) return Files;
  for (const auto& Entry : std::filesystem::recursive_directory_iterator(
           kLazarus, std::filesystem::directory_options::skip_permission_denied, Error))
    if (Entry.path().extension() == AExtension) Files.push_back(Entry.path());
  return Files;
}

}  // namespace

TEST(FormTextsTest, KeysNameTheFormClassTheObjectAndThePropertyPath) {
  const std::vector<TExpected> Expected = {
      {"Main", "tmainform.caption"},
      {"Sans"},
      {"Panel hint", "tmainform.panel1.hint"},
      {"OK", "tmainform.button1.caption"},
      {"Name", "tmainform.labelededit1.editlabel.caption"},
      {"value", "tmainform.labelededit1.text"},
      {"type here", "tmainform.labelededit1.texthint"},
      {"Mono"},
      {"Left"},
      {"Open", "tmainform.opendialog1.title"},
      {"All|*"},
  };
  EXPECT_EQ(Find(uR"(object MainForm: TMainForm
  Left = -10
  Caption = 'Main'
  Font.Name = 'Sans'
  object Panel1: TPanel
    Hint = 'Panel hint'
    object Button1: TButton
      Glyph.Data = {
        0A0B0C0D
      }
      CAPTION = 'OK'
      Action = Owner.ActionOK
    end
    object LabeledEdit1: TLabeledEdit
      EditLabel.Caption = 'Name'
      Text = 'value'
      TextHint = 'type here'
      Font.Name = 'Mono'
      SessionProperties = 'Left'
    end
  end
  object OpenDialog1: TOpenDialog
    Title = 'Open'
    Filter = 'All|*'
  end
end
)"),
            Expected);
}

TEST(FormTextsTest, ObjectsInsideAnInlineFrameKeepTheFramesPath) {
  const std::vector<TExpected> Expected = {
      {"Second", "tform2.caption"},
      {"Go", "tform2.button1.caption"},
      {"Frame hint", "tform2.frame1.hint"},
      {"In frame", "tform2.frame1.label1.caption"},
      {"Deeper", "tform2.frame1.panel2.label2.caption"},
      {"Innermost", "tform2.frame1.panel2.inner.edit1.text"},
      {"After", "tform2.label3.caption"},
  };
  EXPECT_EQ(Find(uR"(inherited Form2: TForm2
  Caption = 'Second'
  inherited Button1: TButton[1]
    Caption = 'Go'
  end
  inline Frame1: TFrame1
    Hint = 'Frame hint'
    inherited Label1: TLabel
      Caption = 'In frame'
    end
    inherited Panel2: TPanel
      object Label2: TLabel
        Caption = 'Deeper'
      end
      inline Inner: TFrame2
        inherited Edit1: TEdit
          Text = 'Innermost'
        end
      end
    end
  end
  object Label3: TLabel
    Caption = 'After'
  end
end
)"),
            Expected);
}

TEST(FormTextsTest, CollectionItemsAreKeyedByTheCollectionAndTheItemsIndex) {
  const std::vector<TExpected> Expected = {
      {"Name", "tform1.listview1.columns[0].caption"},
      {"Size", "tform1.listview1.columns[1].caption"},
      {"x"},
      {"Ready", "tform1.statusbar1.simpletext"},
      {"First", "tform1.dbgrid1.columns[0].title.caption"},
      {"a"},
      {"b"},
      {"Second", "tform1.dbgrid1.columns[1].title.caption"},
      {"One", "tform1.statusbar2.panels[0].text"},
      {"After", "tform1.statusbar2.hint"},
  };
  EXPECT_EQ(Find(uR"(object Form1: TForm1
  object ListView1: TListView
    Columns = <    
      item
        Caption = 'Name'
        Width = 100
      end    
      item
        Caption = 'Size'
      end>
    Items.Strings = (
      'x'
    )
  end
  object StatusBar1: TStatusBar
    Panels = <>
    SimpleText = 'Ready'
  end
  object DBGrid1: TDBGrid
    Columns = <
      item
        Title.Caption = 'First'
        PickList.Strings = (
          'a'
          'b'
        )
      end
      item
        Title.Caption = 'Second'
      end>
  end
  object StatusBar2: TStatusBar
    Panels = <
      item
        Text = 'One'
      end>
    Hint = 'After'
  end
end
)"),
            Expected);
}

TEST(FormTextsTest, StringsJoinAsTheFormReaderJoinsThem) {
  struct TCase {
    const char* Name;
    std::u16string Properties;
    std::vector<TExpected> Expected;
  };
  const TCase Cases[] = {
      {"a caption split over lines",
       u"Caption = 'Hello, '\n    + 'world'\n    + '!'",
       {{"Hello, world!", "tf.caption", 3}}},
      {"line breaks in a hint",
       u"Hint = 'Line 1'#13#10'Line 2'",
       {{"Line 1\r\nLine 2", "tf.hint", 2}}},
      {"hexadecimal characters", u"Caption = #$41'b'#$0D", {{"Ab\r", "tf.caption"}}},
      {"a doubled quote", u"Caption = 'it''s'", {{"it's", "tf.caption"}}},
      {"a surrogate pair in two characters",
       u"Caption = 'x'#55357#56832",
       {{"x\xF0\x9F\x98\x80", "tf.caption"}}},
      {"characters alone have no literal", u"Caption = #65#66", {}},
      {"apart without a plus, two strings", u"Caption = 'a' 'b'", {{"a", "tf.caption"}, {"b"}}},
      {"list items",
       u"Items.Strings = (\n  'a'\n  'b' + 'c'\n  'd'#13'e'\n  'f' #13\n  'g'\n)",
       {{"a"}, {"bc", "", 2}, {"d\re", "", 2}, {"f"}, {"g"}}},
      {"a list item split over lines",
       u"Lines.Strings = (\n  'first'\n  'long '\n  + 'line'\n)\nHint = 'h'",
       {{"first"}, {"long line", "", 2}, {"h", "tf.hint"}}},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(Find(u"object F: TF\n  " + Case.Properties + u"\nend\n"), Case.Expected) << Case.Name;
}

TEST(FormTextsTest, AMenuSeparatorIsNoTextButAnEmptyTextIs) {
  const std::vector<TExpected> Expected = {
      {"-"},
      {"-"},
      {"&File", "tf.menuitem2.caption"},
      {"-", "tf.toolbutton1.caption"},
      {"", "tf.label1.caption"},
  };
  EXPECT_EQ(Find(uR"(object F: TF
  object MenuItem1: TMenuItem
    Caption = '-'
    Hint = '-'
  end
  object MenuItem2: TMenuItem
    Caption = '&File'
  end
  object ToolButton1: TToolButton
    Caption = '-'
  end
  object Label1: TLabel
    Caption = ''
  end
end
)"),
            Expected);
}

TEST(FormTextsTest, TextsThatAreNoFormStillTileTheirLiterals) {
  struct TCase {
    std::u16string Text;
    std::vector<TExpected> Expected;
  };
  const TCase Cases[] = {
      {u"Caption = 'outside every object'", {{"outside every object"}}},
      {u"object F: TF\n  Caption = 'no end'", {{"no end", "tf.caption"}}},
      {u"object : TF\n  Caption = 'nameless'\nend", {{"nameless", "tf.caption"}}},
      {u"object F: TF\n  object : TG\n    Caption = 'x'\n  end\nend", {{"x", "tf.caption"}}},
      {u"end end 'a' > ) ] + 'b'", {{"a"}, {"b"}}},
      {u"object F: TF\n  Items = ( ( 'a' [ 'b' ] < item Caption = 'c' end > ) )\nend",
       {{"a"}, {"b"}, {"c"}}},
      {u"object F: TF\n  Caption = 'a' +\nend", {{"a", "tf.caption"}}},
      {u"object F: TF\n  Caption = #\n  'x'\nend", {{"x"}}},
      {u"object F: TF\n  Caption = #$110000'x'\nend", {{"x"}}},
      {u"object F: TF\n  Caption = #12.5'x'\nend", {{"x"}}},
      {u"object F: TF\n  Left = -1.5E-10 'x'\n  Hint = 'h'\nend", {{"x"}, {"h", "tf.hint"}}},
      {u"object F: TF\n  Columns = <\n    Caption = 'x'\n  >\nend", {{"x"}}},
      {u"object F: TF\n  Caption = 'open", {}},
      {u"", {}},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(Find(Case.Text), Case.Expected) << EncodeUtf8(Case.Text, false);
}

TEST(FormTextsTest, BinaryFormsAreToldByTheirFirstBytes) {
  using namespace std::string_view_literals;
  EXPECT_TRUE(IsBinaryForm("TPF0\x06TForm1"sv));
  EXPECT_TRUE(IsBinaryForm("\xFF\x0A\x00\x54\x46"sv));
  EXPECT_FALSE(IsBinaryForm("object Form1: TForm1"sv));
  EXPECT_FALSE(IsBinaryForm("TPF"sv));
  EXPECT_FALSE(IsBinaryForm("\xFF\x0A\x01"sv));
  EXPECT_FALSE(IsBinaryForm(""sv));
}

namespace {

// Texts are told by their properties' names alone, so a component from outside the LCL that
// declares a property of one of those names as a plain string has a key that Lazarus does not
// give it. These are the installed ones, each the form's file name and the key.
const std::pair<const char*, const char*> kPlainStringsOfTranslatedNames[] = {
    // LazReport's TfrPrintGrid declares its Caption as String.
    {"maincalleditor.lfm", "tfrmmain.printgrid.caption"},
};

/// AKeyed without the keys that kPlainStringsOfTranslatedNames names for the form AForm, each
/// of which must be there.
std::vector<std::pair<std::string, std::string>> WithoutPlainStrings(
    std::vector<std::pair<std::string, std::string>> AKeyed, const std::filesystem::path& AForm) {
  for (const auto& [Form, Key] : kPlainStringsOfTranslatedNames) {
    if (AForm.filename() != Form) continue;
    const auto Found = std::find_if(AKeyed.begin(), AKeyed.end(),
                                    [Key = Key](const auto& AText) { return AText.first == Key; });
    EXPECT_NE(Found, AKeyed.end()) << Key << " is no longer keyed in " << AForm;
    if (Found != AKeyed.end()) AKeyed.erase(Found);
  }
  return AKeyed;
}

}  // namespace

TEST(FormTextsTest, TheKeyedTextsOfTheInstalledFormsAreThoseOfTheirLrjTables) {
  const std::vector<std::filesystem::path> Tables = InstalledFiles(".lrj");
  if (Tables.empty()) GTEST_SKIP() << "no .lrj table of Lazarus is installed";
  std::size_t Compared = 0;
  for (const std::filesystem::path& Table : Tables) {
    std::filesystem::path Form = Table;
    Form.replace_extension(".lfm");
    if (!std::filesystem::exists(Form)) continue;
    const TConstants Constants =
        FindChecked(DecodeUtf8(ReadFile(Form), TInvalidBytes::Replace), Form.string());
    EXPECT_EQ(WithoutPlainStrings(KeyedTexts(Constants), Form), LrjTexts(ReadFile(Table))) << Form;
    ++Compared;
  }
  std::cout << Compared << " forms compared with their tables\n";
  EXPECT_GT(Compared, 0u);
}

TEST(FormTextsTest, EveryInstalledFormTilesTheLiteralsOfTheLiteralPull) {
  const std::vector<std::filesystem::path> Forms = InstalledFiles(".lfm");
  if (Forms.empty()) GTEST_SKIP() << "no form of Lazarus is installed";
  for (const std::filesystem::path& Form : Forms)
    FindChecked(DecodeUtf8(ReadFile(Form), TInvalidBytes::Replace), Form.string());
  std::cout << Forms.size() << " forms read\n";
}
