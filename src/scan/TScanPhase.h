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

}  // namespace sonvera
