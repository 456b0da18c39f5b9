#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "scan/FileOperations.h"

namespace sonvera {

// What a Perform tells the user afterwards, worked out from the outcomes of its files.
struct TPerformReport {
  // One line for the status bar: "2 of 3 files moved; 1 under a new name because the name was
  // taken." with what was cancelled or only copied.
  std::string Summary;
  // The summary with the lists behind it (capped at 20 lines each), for a box; "" when there
  // is nothing to list.
  std::string Details;
  // Copies that stayed or failures: the box is an error box, else (new names only) a note.
  bool Problems = false;
};

TPerformReport SummarisePerform(TPerformAction action, size_t requested,
                                const std::vector<TFileOutcome>& outcomes);

}  // namespace sonvera
