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
