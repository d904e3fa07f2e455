// The entry point of quarrin-export: hands the process to the platform layer, then runs the
// export on the arguments.

#include "Export.h"
#include "Platform.h"

int main(int argc, char** argv) {
  platform::Startup(argc, argv);
  return RunExport(platform::Arguments());
}
