// The entry point of quarrin-export: hands the process to the platform layer, then runs the
// export.

#include "Platform.h"

int main(int argc, char** argv) {
  platform::Startup(argc, argv);
  return 0;
}
