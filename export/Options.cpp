// Options: quarrin-export's options, in the manner of ripgrep and the GNU tools, defined for
// CLI11 and turned into the settings, each value checked (the codesets, the thread count).

#include "Options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>

#include "PascalChars.h"
#include "Pipeline.h"
#include "Platform.h"
#include "Utf8.h"

namespace {

// Turns a command line into a TCommand: a run with its settings, a help or version text, or a
// usage error on one line. The arguments become UTF-8, CLI11 parses them into the plain strings
// and flags of a TRawOptions, and MakeSettings converts and checks those into a TExportSettings.
// Checks against a fixed list of words are left to CLI11; those that need the system or other
// options come afterwards. The first bad value ends the work, and its message travels back through
// an AError parameter into the command's text.
constexpr const char* kVersion = "quarrin-export 1.0";

// The arguments as UTF-8 for the parser; bytes of a name that are not text come through as
// the bytes they are, and go back to the same name.
std::string ToParser(const std::u16string& AArgument) {
  return EncodeUtf8(AArgument, true);
}
// The way back from ToParser, for values that name files or hold patterns. Codeset names and the
// thread count stay in the parser's bytes.
std::u16string FromParser(const std::string& AValue) {
  return DecodeUtf8(AValue, TInvalidBytes::Escape);
}

std::string Lowered(std::string AText) {
  for (char& Ch : AText)
    Ch = LowerAscii(Ch);
  return AText;
}

// True when the code page ACodePage writes every ASCII character as its one byte, as a Pascal
// source's code page must (UTF-16, UTF-32 and UTF-7 do not): the printable characters, tab
// and the line ends each decode alone to themselves.
bool WritesAsciiAsBytes(const std::string& ACodePage) {
  // With the loop's 95 characters, space to '~', this makes 98 bytes. The loop ends before 0x7F,
  // so DEL is not tested, nor are the other control characters.
  std::string Ascii = "\t\n\r";
  for (char Ch = ' '; Ch < 0x7F; ++Ch)
    Ascii += Ch;
  platform::TTextDecoder Decoder(ACodePage);
  Decoder.Restart();
  std::u16string Text;
  Decoder.Decode(Ascii, true, Text);
  // Each byte is widened to one UTF-16 unit for the comparison, so length, order and values must
  // all agree. A UTF-16 code page pairs the 98 bytes into 49 units and fails here.
  return Text == std::u16string(Ascii.begin(), Ascii.end());
}

// Finds the codeset ANAME, or says why not in AError.
bool ResolveCodeset(const std::string& AOption, const std::string& AName, TCodeset& ACodeset,
                    std::string& AError) {
  // The settings keep the name in lower case, while the lookup and the messages use it as the user
  // typed it. It is stored before any check, so ACodeset counts only when the result is true.
  ACodeset.Name = Lowered(AName);
  if (!platform::DecoderCodePage(AName, ACodeset.CodePage)) {
    AError = AOption + ": this system cannot decode the codeset '" + AName + "'";
    return false;
  }
  // Needs the code page that the lookup above has just filled in.
  if (WritesAsciiAsBytes(ACodeset.CodePage)) return true;
  AError = AOption + ": '" + AName +
           "' does not write ASCII as single bytes, as a Pascal source's codeset must (a file "
           "in UTF-16 says so with its byte-order mark)";
  return false;
}

// The most threads a run starts: far more than any machine's cores, few enough that their
// stacks and buffers always fit.
constexpr unsigned kMostThreads = 1024;

// Reads AText, a whole number from 1 to kMostThreads, into AThreads; false, with what is
// wrong in AError, for anything else.
bool ParseThreads(const std::string& AText, unsigned& AThreads, std::string& AError) {
  // from_chars leaves this at 0 when it fails, on overflow too, so a 0 means a typed zero only
  // when the error code is clear.
  unsigned Value = 0;
  const char* End = AText.data() + AText.size();
  const auto Result = std::from_chars(AText.data(), End, Value);
  // Stopping at End means that the whole text was digits: '8x' stops early, and an empty text or
  // '-1' gives invalid_argument. A number too large for an unsigned still has all its digits
  // consumed, so it counts as a number here and gets the 'more than' message below rather than
  // 'not a number'.
  const bool Number = Result.ptr == End &&
                      (Result.ec == std::errc() || Result.ec == std::errc::result_out_of_range);
  if (!Number || (Result.ec == std::errc() && Value == 0)) {
    AError = "--threads: '" + AText + "' is not a number of threads (1 or more)";
    return false;
  }
  // 1024 passes and 1025 does not. An overflow must be caught by its error code, as Value is still
  // 0 then.
  if (Result.ec != std::errc() || Value > kMostThreads) {
    AError = "--threads: '" + AText + "' is more than the " + std::to_string(kMostThreads) +
             " threads a run may start";
    return false;
  }
  // Written only on success, so a refused text leaves the caller's default in place.
  AThreads = Value;
  return true;
}

// What CLI11 knows of the options, and where it puts them.
struct TRawOptions {
  std::vector<std::string> Paths;
  std::vector<std::string> Extensions;
  std::vector<std::string> Excludes;
  bool Follow = false;
  std::string Format = "jsonl";
  std::string ResourceStrings = "all";
  std::string Encoding = "auto";
  std::string Fallback = std::string(kDefaultFallbackEncoding);
  std::string Output;
  std::string Update;
  std::string StdinName = "<stdin>";
  std::string FilesFrom;
  bool Null = false;
  std::string Sort = "source";
  std::vector<std::string> IncludeDirs;
  bool Stats = false;
  // Kept as text so that ParseThreads can tell a number that is too large from something that is
  // no number.
  std::string Threads;
  CLI::Option* ThreadsOption = nullptr;  // tells whether -j was given
};

// Binds each option to a field of ARaw by reference: CLI11 writes there during the parse, so ARaw
// must stay where it is and outlive it. An option that is not given leaves its field's initial
// value, which is why the defaults stand in TRawOptions and the help texts merely repeat them.
void DefineOptions(CLI::App& AApp, TRawOptions& ARaw) {
  AApp.description(
      "Writes every string literal of the Pascal sources under each PATH as one record: "
      "JSON Lines or CSV, in UTF-8, with its file, its place, its text and the string "
      "constant it is a piece of; or the string constants as a gettext template.");
  AApp.add_option("PATH", ARaw.Paths,
                  "a directory, walked recursively, or a file, read whatever its extension; - "
                  "reads standard input (default: the current directory)");
  // An option bound to a vector would otherwise go on taking the words after it: in '-e pas src',
  // src would become an extension. With extra arguments off, each -e takes one value and src
  // remains a PATH. The other repeatable options, -g and -I, need the same.
  AApp.add_option("-e,--ext", ARaw.Extensions,
                  "the extensions of the files a walk reads, comma-separated; repeatable "
                  "(default: pas,pp,inc,lpr,dpr,lfm)")
      ->type_name("LIST")
      ->allow_extra_args(false);
  AApp.add_option("-g,--exclude", ARaw.Excludes,
                  "leave out the files and directories that match; without a slash any one "
                  "name, with one the path below the PATH; repeatable")
      ->type_name("GLOB")
      ->allow_extra_args(false);
  AApp.add_flag("-L,--follow", ARaw.Follow, "follow links to directories");
  // The check compares exactly, so 'CSV' is refused, and MakeSettings can compare with the
  // lower-case words alone.
  AApp.add_option("-f,--format", ARaw.Format,
                  "jsonl, csv, or po: a gettext template of the string constants (default: "
                  "jsonl)")
      ->type_name("FORMAT")
      ->check(CLI::IsMember({"jsonl", "csv", "po"}));
  AApp.add_option("--resourcestrings", ARaw.ResourceStrings,
                  "the string constants exported, in every format: all, only the "
                  "resourcestrings, or exclude them (default: all)")
      ->type_name("all|only|exclude")
      ->check(CLI::IsMember({"all", "only", "exclude"}));
  AApp.add_option("--files-from", ARaw.FilesFrom,
                  "read the PATHs from FILE (- for standard input), one a line, after those "
                  "given")
      ->type_name("FILE");
  AApp.add_flag("--null", ARaw.Null,
                "the PATHs of --files-from end in a NUL byte, not a line break (as find "
                "-print0 and git ls-files -z write them)");
  AApp.add_option("--stdin-name", ARaw.StdinName,
                  "the path that records and references show for standard input, the PATH - "
                  "(default: <stdin>)")
      ->type_name("NAME");
  AApp.add_option("-o,--output", ARaw.Output,
                  "write to FILE, which is replaced only when the run ends with status 0 "
                  "(default: standard output)")
      ->type_name("FILE");
  AApp.add_option("--update", ARaw.Update,
                  "with -f po: read the template FILE, keep the context of every entry whose "
                  "key is still there, and write the new template to FILE (or to -o's)")
      ->type_name("FILE");
  AApp.add_option("--sort", ARaw.Sort,
                  "the order of a template's entries: source (of first occurrence) or key (by "
                  "key, as Lazarus orders them; texts without one after) (default: source)")
      ->type_name("source|key")
      ->check(CLI::IsMember({"source", "key"}));
  AApp.add_option("-I,--include-dir", ARaw.IncludeDirs,
                  "where a unit's include files ({$I name}) are looked for after the unit's "
                  "own directory; repeatable")
      ->type_name("DIR")
      ->allow_extra_args(false);
  // Has no check here, as which names are good depends on the system's decoders; ResolveCodeset
  // decides once the parse is done.
  AApp.add_option("--encoding", ARaw.Encoding,
                  "auto (as a file declares itself, else UTF-8 where valid, else the "
                  "fallback) or a codeset that decodes every file (default: auto)")
      ->type_name("auto|NAME");
  AApp.add_option("--fallback-encoding", ARaw.Fallback,
                  "the codeset of a file that declares none and is not valid UTF-8 (default: "
                  "cp1252)")
      ->type_name("NAME");
  AApp.add_flag("--stats", ARaw.Stats, "write a summary on standard error at the end");
  // The chained calls return the option itself, which App owns, so the pointer holds only while
  // App lives. MakeSettings dereferences it, so this must have run first.
  ARaw.ThreadsOption =
      AApp.add_option("-j,--threads", ARaw.Threads,
                      "the number of threads that read the files; the output is the same for "
                      "every number (default: the processors the process may run on)")
          ->type_name("N");
  AApp.set_help_flag("-h,--help", "show this help and exit");
  AApp.set_version_flag("-V,--version", kVersion, "show the version and exit");
}

// Turns what CLI11 collected into the settings; false, with AError, on a bad value.
bool MakeSettings(const TRawOptions& ARaw, char16_t ASeparator, TExportSettings& ASettings,
                  std::string& AError) {
  for (const std::string& Path : ARaw.Paths)
    ASettings.Paths.push_back(FromParser(Path));
  // The current directory stands in only when neither a PATH nor a list was given; otherwise a run
  // with --files-from alone would walk it as well.
  if (ASettings.Paths.empty() && ARaw.FilesFrom.empty()) ASettings.Paths.push_back(u".");
  for (const std::string& List : ARaw.Extensions)
    if (!AddExtensions(FromParser(List), ASettings.Extensions)) {
      AError = "--ext: an empty extension in '" + List + "'";
      return false;
    }
  // The defaults come in only without any -e, so '-e pas' replaces the default list rather than
  // adding to it.
  if (ARaw.Extensions.empty()) AddExtensions(kDefaultExtensions, ASettings.Extensions);
  for (const std::string& Pattern : ARaw.Excludes) {
    TGlob Glob;
    std::string Why;
    // Why comes back as the end of the sentence begun in the message below.
    if (!Glob.Parse(FromParser(Pattern), ASeparator, Why)) {
      AError = "--exclude: '" + Pattern + "' is " + Why;
      return false;
    }
    ASettings.Excludes.push_back(std::move(Glob));
  }
  ASettings.Follow = ARaw.Follow;
  // Anything but csv and po falls to JSON Lines; after CLI11's check that can only be jsonl.
  ASettings.Format = ARaw.Format == "csv"  ? TExportFormat::efCsv
                     : ARaw.Format == "po" ? TExportFormat::efPo
                                           : TExportFormat::efJsonLines;
  ASettings.ResourceStrings = ARaw.ResourceStrings == "only"      ? TResourceStrings::rsOnly
                              : ARaw.ResourceStrings == "exclude" ? TResourceStrings::rsExclude
                                                                  : TResourceStrings::rsAll;
  ASettings.FilesFrom = FromParser(ARaw.FilesFrom);
  ASettings.Null = ARaw.Null;
  if (ASettings.Null && ASettings.FilesFrom.empty()) {
    AError = "--null: only the list of --files-from is read so";
    return false;
  }
  ASettings.StdinName = FromParser(ARaw.StdinName);
  ASettings.Sort = ARaw.Sort == "key" ? TPoOrder::poKey : TPoOrder::poSource;
  ASettings.UpdateFile = FromParser(ARaw.Update);
  // With --update alone the template is read from and written to the same FILE; an -o redirects
  // the writing and leaves the reading as it was.
  ASettings.OutputFile = FromParser(ARaw.Output.empty() ? ARaw.Update : ARaw.Output);
  if (!ASettings.UpdateFile.empty() && ASettings.Format != TExportFormat::efPo) {
    AError = "--update: only a template (-f po) can be updated";
    return false;
  }
  for (const std::string& Dir : ARaw.IncludeDirs)
    ASettings.IncludeDirs.push_back(FromParser(Dir));
  ASettings.Stats = ARaw.Stats;
  // The default is cut to the limit silently, so 2048 processors give 1024 threads, whereas a
  // typed 2048 is an error.
  ASettings.Threads = std::min(DefaultWorkerCount(), kMostThreads);
  if (ARaw.ThreadsOption->count() > 0 && !ParseThreads(ARaw.Threads, ASettings.Threads, AError))
    return false;
  // Resolved even when --encoding forces a codeset, so a bad fallback name ends the command line
  // either way.
  if (!ResolveCodeset("--fallback-encoding", ARaw.Fallback, ASettings.Fallback, AError))
    return false;
  // Compared in lower case, so 'AUTO' also means auto and is not looked up as a codeset.
  ASettings.ForceEncoding = Lowered(ARaw.Encoding) != "auto";
  return !ASettings.ForceEncoding ||
         ResolveCodeset("--encoding", ARaw.Encoding, ASettings.Forced, AError);
}

// CLI11's message on one line.
std::string OneLine(std::string AText) {
  // Line breaks inside the text become spaces, and those at its end are then trimmed: 'a\nb\n'
  // becomes 'a b'.
  std::replace(AText.begin(), AText.end(), '\n', ' ');
  while (!AText.empty() && AText.back() == ' ')
    AText.pop_back();
  return AText;
}

}  // namespace

TCommand ParseCommandLine(const std::vector<std::u16string>& AArguments, char16_t ASeparator) {
  CLI::App App("", "quarrin-export");
  TRawOptions Raw;
  DefineOptions(App, Raw);
  // CLI11 takes the arguments last first.
  std::vector<std::string> Arguments;
  // For '-j 4' the parser is handed '4', then '-j'.
  for (auto It = AArguments.rbegin(); It != AArguments.rend(); ++It)
    Arguments.push_back(ToParser(*It));
  TCommand Command;
  try {
    // Help and version requests arrive as exceptions too. Their classes derive from
    // CLI::ParseError, so their handlers must stand before the general one, or -h would be
    // reported as a usage error.
    App.parse(Arguments);
  } catch (const CLI::CallForHelp&) {
    Command.Kind = TCommandKind::ckHelp;
    Command.Text = App.help();
    return Command;
  } catch (const CLI::CallForVersion&) {
    Command.Kind = TCommandKind::ckVersion;
    Command.Text = std::string(kVersion) + "\n";
    return Command;
  } catch (const CLI::ParseError& AError) {
    Command.Kind = TCommandKind::ckUsageError;
    Command.Text = OneLine(AError.what());
    return Command;
  }
  // On failure the settings may be half filled, so a caller must look at Kind before using them.
  // On success Kind keeps its initial ckRun and Text stays empty.
  if (!MakeSettings(Raw, ASeparator, Command.Settings, Command.Text))
    Command.Kind = TCommandKind::ckUsageError;
  return Command;
}
