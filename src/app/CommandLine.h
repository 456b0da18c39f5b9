#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace sonvera {

// The options of a batch run and the exit code their checks give.
struct TBatchOptions {
  std::string SourceListFile;  // "-src_list"
  std::string TargetListFile;  // "-target_list"
  std::string ResultFile;      // "-log"
  std::string CachePath;       // "-db"
  float Similarity = 70.0f;    // "-s", percent
  uint8_t PFlag = 0;           // "-p"
  int ExitCode = 0;            // 0, or 1 / 3 / 4 for the last failing check
};

// Parses the arguments (program name not included). Options match ignoring case; the first
// match wins; the value is the next argument (empty after the last). The checks run in the
// order "-src_list" (file must exist: 1), "-log" (not blank: 3), "-db" (present: 4), and the
// last failing one decides the exit code. "-s" counts only when made of digits alone and
// within 0..2147483647; anything else gives 70.
TBatchOptions ParseBatchOptions(std::span<const std::string> args);

// The command line as one text: the arguments joined by blanks, those containing blanks or
// quotes enclosed in double quotes.
std::string CommandLineText(std::span<const std::string> argv);

}  // namespace sonvera
