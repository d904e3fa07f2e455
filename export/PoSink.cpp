// PoSink: the template of a run, written at its end.

#include "PoSink.h"

#include "Includes.h"
#include "Platform.h"
#include "Utf8.h"

void TPoSink::Constants(const TSourceFile& AFile, TConstants& AConstants) {
  // An include file read on its own keys its resourcestrings by their names alone; once a unit
  // of the run includes it, they are that unit's instead, and those entries go.
  const char16_t Separator = platform::PathRules().Separator;
  const std::string Normal =
      EncodeUtf8(NormalPath(DecodeUtf8(AFile.Path, TInvalidBytes::Replace), Separator), false);
  if (AFile.Included) {
    FIncluded.insert(Normal);
    AddConstants(AConstants, AFile.Path, FChoice, FCatalogue);
  } else {
    AddConstants(AConstants, AFile.Path, FChoice, FCatalogue, Normal);
  }
}

void TPoSink::End() {
  FCatalogue.Withdraw(FIncluded);
  // Each entry goes out as soon as a block is full: the template is never held whole.
  FCatalogue.Write(FOutput.Bytes(), FOrder, [this] { FOutput.Commit(); });
  FOutput.Commit();
}
