// sonvera-cli: folder scans and project checks from the command line (see CliCommands.h).
#include <string>
#include <vector>

#include "app/CliCommands.h"
#include "base/ProgramValues.h"

int main(int argc, char** argv) {
  sonvera::AppTitle();                 // fixes the program-wide values
  sonvera::program::BatchMode = true;  // no window: the core speaks on the error stream
  return sonvera::RunCli(std::vector<std::string>(argv + 1, argv + argc));
}
