#include "scan/CompareTask.h"

#include <algorithm>

#include "fingerprint/TFingerPrint.h"
#include "fingerprint/TPackedPrint.h"
#include "scan/TDFinder.h"

namespace sonvera {

namespace {

// The record's packed fingerprint, packed into `scratch` when the record holds only the
// expanded form.
const TPackedPrint& Packed(const TDImage& r, TPackedPrint& scratch) {
  if (r.Packed) return *r.Packed;
  scratch = TPackedPrint(*r.FingerPrint);
  return scratch;
}

}  // namespace

void CompareTask(const TComparer& work, TDFinder& finder, double threshold) {
  if (program::AbortFlag || work.Candidates == nullptr || work.Item == nullptr) return;
  TDImage& item = *work.Item;
  TPackedPrint itemPacked, currentPacked;
  const auto& candidates = *work.Candidates;
  for (size_t j = size_t(work.StartIndex + 1); j < candidates.size(); ++j) {
    TDImage& current = *candidates[j];
    if (item.CheckState == 1 && current.CheckState == 1 && item.FolderIndex == current.FolderIndex)
      continue;  // both in one folder whose files are not compared with each other
    // Play-time ratio; two zero durations give no number and are not skipped.
    const double ratio = double(std::min(item.Duration, current.Duration)) /
                         double(std::max(item.Duration, current.Duration));
    if (threshold > ratio) continue;
    float score = 0;
    if (item.HasFingerPrint() && current.HasFingerPrint())
      score = PackedSimilarity(Packed(item, itemPacked), Packed(current, currentPacked));
    if (double(score) >= threshold) finder.AddMatch(score, item, current, work.LeavePartnersFree);
  }
}

}  // namespace sonvera
