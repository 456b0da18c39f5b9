#pragma once

#include <string>
#include <vector>

namespace sonvera {

// The command-line front end, "sonvera-cli": a folder scan with the window's pipeline, and the
// auto check of a saved project with the window's file operations. Exit codes: 0 no duplicates
// (check: done), 1 duplicates found, 2 an error (or the scan was stopped).
int RunCli(const std::vector<std::string>& args);

// The text of --help.
std::string CliUsage();

}  // namespace sonvera
