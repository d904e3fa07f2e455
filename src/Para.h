// Para: the command line, split once into positional parameters and switches.
//
// An argument that starts with `-` is a switch, kept as name=value without the
// dash; every other argument is a positional parameter. Only switch names are
// ever looked at.

#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

/// The positional parameters and switches of one command line.
class TPara {
 public:
  /// Sorts AArguments (the program's own name excluded) into parameters and switches.
  explicit TPara(const std::vector<std::u16string>& AArguments);

  /// The number of positional parameters.
  int ParameterCount() const { return static_cast<int>(FParameters.size()); }
  /// The positional parameter at the zero-based AIndex, or the empty string.
  std::u16string GetParameter(int AIndex) const;
  /// True when a switch named AName was given, in any letter case, with any value.
  bool HasSwitch(std::u16string_view AName) const;

  /// The stored lists, in command-line order.
  const std::vector<std::u16string>& Parameters() const { return FParameters; }
  const std::vector<std::u16string>& Switchs() const { return FSwitchs; }

 private:
  void AddParameter(const std::u16string& AText);
  void AddSwitch(const std::u16string& AText);

  std::vector<std::u16string> FParameters;
  std::vector<std::u16string> FSwitchs;
};

/// The program's one instance, built from the process's command line by InitGlobalPara.
extern std::unique_ptr<TPara> GlobalPara;

/// Builds GlobalPara from AArguments; called once before the main block runs.
void InitGlobalPara(const std::vector<std::u16string>& AArguments);

/// ParameterCount, GetParameter and HasSwitch of GlobalPara.
int ParameterCount();
std::u16string GetParameter(int AIndex);
bool HasSwitch(std::u16string_view AName);

/// Splits a raw command-line text into its items, the program's name first: characters
/// 1..32 separate, double quotes group and are dropped, there is no escape character,
/// and a pair of quotes at the start of an item is skipped.
std::vector<std::u16string> SplitCommandLine(std::u16string_view ACommandLine);
