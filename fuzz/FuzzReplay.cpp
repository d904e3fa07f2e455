// FuzzReplay: runs a fuzz target's check over saved inputs, without libFuzzer.
//
// The ordinary test build links each target with this main and runs it over the target's
// seed corpus, so every build replays the inputs of earlier findings. Each argument is a
// file or a folder of files; the check aborts on the first broken invariant, and the input
// that broke it is named on standard error before it runs.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize);

namespace {

std::vector<std::filesystem::path> InputsOf(const std::filesystem::path& AArgument) {
  std::vector<std::filesystem::path> Inputs;
  if (std::filesystem::is_directory(AArgument)) {
    for (const auto& Entry : std::filesystem::directory_iterator(AArgument))
      if (Entry.is_regular_file()) Inputs.push_back(Entry.path());
    std::sort(Inputs.begin(), Inputs.end());
  } else {
    Inputs.push_back(AArgument);
  }
  return Inputs;
}

bool Replay(const std::filesystem::path& AInput) {
  std::ifstream File(AInput, std::ios::binary);
  if (!File) {
    std::fprintf(stderr, "cannot read %s\n", AInput.string().c_str());
    return false;
  }
  const std::string Bytes{std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>()};
  std::fprintf(stderr, "%s\n", AInput.string().c_str());
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t Count = 0;
  for (int I = 1; I < argc; ++I) {
    for (const std::filesystem::path& Input : InputsOf(argv[I])) {
      if (!Replay(Input)) return 1;
      ++Count;
    }
  }
  std::printf("%zu inputs replayed\n", Count);
  return Count > 0 ? 0 : 1;
}
