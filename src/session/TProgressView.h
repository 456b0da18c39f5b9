#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace sonvera {

// What the window shows of a running scan, worked out from what it polls every 100 ms: the
// status text, the progress bar, the caption and the tray hint. Fields left empty stay as they
// are on screen.
struct TProgressView {
  struct TInput {
    bool Aborted = false;
    int32_t Phase = -1;  // a TScanPhase
    int32_t Progress = 0;
    int32_t FileCount = 0;
    size_t ListedFiles = 0;  // paths listed so far (finder's list + the current folder's)
    int BarMaximum = 0;      // the bar as the scan set its range
  };

  std::optional<std::string> StatusText;
  std::optional<int> BarPosition;
  std::optional<int> BarMaximum;
  std::optional<std::string> Caption;  // also the application title
  std::optional<std::string> TrayHint;

  // programTitle: the application title ("Sonvera 0.1.0.0 (64-bit)").
  static TProgressView For(const TInput& in, const std::string& programTitle);
};

}  // namespace sonvera
