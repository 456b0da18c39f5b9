#pragma once

#include <span>
#include <string>

namespace sonvera {

// Runs the batch mode with the arguments (program name not included) and the whole command
// line for the log: creates the settings and the event log (when enabled), parses the
// options, runs the batch comparison when they pass, and frees everything again.
// Answers the process exit code: 0, 1 / 3 / 4 for incomplete options, or kBatchRunFailed when
// complete options gave a run that failed (its reason on the error stream and in the log).
constexpr int kBatchRunFailed = 5;
int RunBatchMode(std::span<const std::string> args, const std::string& commandLine);

}  // namespace sonvera
