#pragma once

#include <cstdint>

namespace sonvera {

// Where a scan stands, as the finder's Phase holds it for the window to poll.
enum TScanPhase : int32_t {
  spIdle = -1,  // also: listing done, pruning
  spListing = 0,
  spLoading = 1,
  spComparing = 2,
  spFinished = 3,
};

// What a phase is called where the progress is shown (the window's status line, the command
// line's progress).
constexpr const char* PhaseName(int32_t phase) {
  switch (phase) {
    case spListing:
      return "Building files list";
    case spLoading:
      return "Preprocessing files";
    case spComparing:
      return "Comparing files";
    default:
      return "Preparing";
  }
}

}  // namespace sonvera
