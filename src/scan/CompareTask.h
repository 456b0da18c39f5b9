#pragma once

#include <memory>
#include <vector>

#include "store/TDImage.h"

namespace sonvera {

class TDFinder;

// The work item of one compare task: one record against the candidates after StartIndex (all of
// them with -1).
struct TComparer {
  int StartIndex = -1;
  const std::vector<std::unique_ptr<TDImage>>* Candidates = nullptr;
  TDImage* Item = nullptr;
  bool LeavePartnersFree = false;
};

// Compares the item with its candidates: skips pairs of one self-scan folder and pairs whose
// play times differ more than the threshold allows, scores the others and groups those that
// reach the threshold (percent / 100). Does nothing when the scan was stopped before it began.
void CompareTask(const TComparer& work, TDFinder& finder, double threshold);

}  // namespace sonvera
