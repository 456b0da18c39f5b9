// sonvera-cli: folder scans and project checks from the command line (see CliCommands.h).
#include <string>
#include <vector>

#include "app/CliCommands.h"
#include "base/ProgramValues.h"

int main(int argc, char** argv) {
  sonvera::AppTitle();  // fixes the program-wide values
  return sonvera::RunCli(std::vector<std::string>(argv + 1, argv + argc));
}
