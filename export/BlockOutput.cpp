// BlockOutput: writing the blocks to standard output.

#include "BlockOutput.h"

#include "Platform.h"

void TBlockOutput::Flush() {
  if (FBytes.empty()) return;
  const int Code = platform::WriteStdOut(FBytes.data(), FBytes.size());
  FBytes.clear();
  if (Code == 0) return;
  if (platform::IsClosedPipe(Code)) throw EOutputClosed();
  throw EInOutError(platform::WriteErrorMessage(Code));
}
