// The entry point: hands the process to the platform layer, then runs the program.

#include "Platform.h"
#include "Quarrin.h"

int main(int argc, char** argv) {
  platform::Startup(argc, argv);
  return RunQuarrin();
}
