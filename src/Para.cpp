// Para: the command line split into positional parameters and switches.

#include "Para.h"

#include "Strg.h"

// Null until InitGlobalPara runs; the free functions at the end dereference it without a check, so
// that call must come first.
std::unique_ptr<TPara> GlobalPara;

TPara::TPara(const std::vector<std::u16string>& AArguments) {
  for (const std::u16string& Argument : AArguments) {
    // An empty argument counts as a positional parameter, and a lone - as a switch with an empty
    // name.
    if (!Argument.empty() && Argument[0] == u'-')
      AddSwitch(Argument);
    else
      AddParameter(Argument);
  }
}

std::u16string TPara::GetParameter(int AIndex) const {
  // Negative values are turned away before the cast below would wrap them to huge indexes.
  if (AIndex < 0 || AIndex >= ParameterCount()) return {};
  return FParameters[static_cast<size_t>(AIndex)];
}

bool TPara::HasSwitch(std::u16string_view AName) const {
  std::u16string Wanted = AsciiLowerCase(AName);
  for (const std::u16string& Entry : FSwitchs) {
    std::u16string_view Name(Entry);
    // The name ends at the first =, so o=a=b is matched as o.
    Name = Name.substr(0, Name.find(u'='));
    if (AsciiLowerCase(Name) == Wanted) return true;
  }
  return false;
}

void TPara::AddParameter(const std::u16string& AText) {
  FParameters.push_back(AText);
}

void TPara::AddSwitch(const std::u16string& AText) {
  std::u16string Entry = AText;
  // Gives every entry an = to end its name: -q is stored as q=.
  if (Entry.find(u'=') == std::u16string::npos) Entry += u'=';
  FSwitchs.push_back(Entry.substr(1));
}

void InitGlobalPara(const std::vector<std::u16string>& AArguments) {
  GlobalPara = std::make_unique<TPara>(AArguments);
}

int ParameterCount() {
  return GlobalPara->ParameterCount();
}

std::u16string GetParameter(int AIndex) {
  return GlobalPara->GetParameter(AIndex);
}

bool HasSwitch(std::u16string_view AName) {
  return GlobalPara->HasSwitch(AName);
}
