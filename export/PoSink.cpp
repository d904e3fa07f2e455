// PoSink: the template of a run, written at its end.

#include "PoSink.h"

void TPoSink::Constants(const TSourceFile& AFile, const std::vector<TConstant>& AConstants) {
  AddConstants(AConstants, AFile.Path, FChoice, FCatalogue);
}

void TPoSink::End() {
  FCatalogue.Write(FOutput.Bytes(), FOrder);
  FOutput.Commit();
}
