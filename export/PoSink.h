// PoSink: the export as a gettext template. The string constants of each file go into one
// catalogue, which merges the occurrences of a text across files and is written whole at the
// end; the literals' records themselves are not written.

#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "BlockOutput.h"
#include "PoWriter.h"
#include "RecordSink.h"

/// Writes the template of a run's string constants.
class TPoSink final : public TRecordSink {
 public:
  /// A writer to AOutput of the constants that AChoice keeps, in AOrder, keeping AContexts (the
  /// contexts of the template being updated, by key).
  TPoSink(TBlockOutput& AOutput, TResourceStrings AChoice, TPoOrder AOrder,
          std::unordered_map<std::string, std::string> AContexts)
      : FOutput(AOutput), FChoice(AChoice), FOrder(AOrder) {
    FCatalogue.KeepContexts(std::move(AContexts));
  }

  /// Nothing is written before the end.
  void Begin() override {}
  /// The catalogue is made of the files' constants.
  bool TakesConstants() const override { return true; }
  /// Adds the constants of AFile that the choice keeps to the catalogue.
  void Constants(const TSourceFile& AFile, TConstants& AConstants) override;
  /// A literal's record has no place in a template.
  void Write(const TLiteralRecord& ARecord) override { (void)ARecord; }
  /// Writes the template.
  void End() override;

 private:
  TBlockOutput& FOutput;
  TResourceStrings FChoice;
  TPoOrder FOrder;
  /// The include files that units of the run included, by their normal paths.
  std::unordered_set<std::string> FIncluded;
  TPoCatalogue FCatalogue;
};
