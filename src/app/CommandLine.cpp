/*
 * Turns the batch run's arguments into TBatchOptions, and rebuilds the command line as one text.
 * ParseBatchOptions looks up each option through ValueOf, which takes Find's first
 * case-insensitive match and the argument after it. Each failing check overwrites ExitCode, so a
 * later failure replaces an earlier one.
 */
#include "app/CommandLine.h"

#include <charconv>
#include <cstdint>

#include "base/TextCodec.h"
#include "platform/Files.h"

namespace sonvera {
namespace {

// The index of the first argument that matches the option, or -1.
int Find(std::span<const std::string> args, std::string_view option) {
  for (size_t i = 0; i < args.size(); ++i)
    if (EqualsIgnoreCase(args[i], option)) return int(i);
  return -1;
}

// present is true whenever the option appears, even as the last argument with no value after it.
std::string ValueOf(std::span<const std::string> args, std::string_view option, bool& present) {
  const int i = Find(args, option);
  present = i >= 0;
  if (i < 0 || size_t(i) + 1 >= args.size()) return {};
  return args[size_t(i) + 1];
}

// A file that exists and is not a folder.
}  // namespace

TBatchOptions ParseBatchOptions(std::span<const std::string> args) {
  TBatchOptions o;
  bool present = false;

  o.SourceListFile = ValueOf(args, "-src_list", present);
  if (!platform::FileExists(o.SourceListFile)) o.ExitCode = 1;

  o.TargetListFile = ValueOf(args, "-target_list", present);

  o.ResultFile = ValueOf(args, "-log", present);
  if (!present || TrimBlanks(o.ResultFile).empty()) o.ExitCode = 3;

  const std::string threshold = ValueOf(args, "-s", present);
  // Digits alone whose value fits a signed 32-bit integer, however many leading zeros.
  if (present && !threshold.empty() &&
      threshold.find_first_not_of("0123456789") == std::string::npos) {
    uint64_t value = 0;
    // A run of digits too long for uint64_t fails here, so Similarity stays 70; "0085" gives 85.
    const auto [end, ec] =
        std::from_chars(threshold.data(), threshold.data() + threshold.size(), value);
    if (ec == std::errc() && value <= 2147483647u) o.Similarity = float(value);
  }

  o.CachePath = ValueOf(args, "-db", present);
  // Only presence is checked, so "-db" as the last argument passes with an empty path.
  if (!present) o.ExitCode = 4;

  o.PFlag = Find(args, "-p") >= 0 ? 1 : 0;
  return o;
}

std::string CommandLineText(std::span<const std::string> argv) {
  std::string text;
  for (const std::string& arg : argv) {
    if (!text.empty()) text += ' ';
    // Empty arguments are quoted too, and inner quotes get a backslash: a"b c becomes "a\"b c".
    if (arg.empty() || arg.find_first_of(" \t\"") != std::string::npos) {
      text += '"';
      for (char c : arg) {
        if (c == '"') text += '\\';
        text += c;
      }
      text += '"';
    } else {
      text += arg;
    }
  }
  return text;
}

}  // namespace sonvera
