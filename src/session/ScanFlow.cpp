/*
 * Runs a whole scan on the calling thread and settles its results: group numbers renewed, groups
 * sorted, and the auto check applied.
 */
#include "session/ScanFlow.h"

#include "base/DosDateTime.h"
#include "engine/TDFinderThread.h"
#include "results/AutoCheck.h"
#include "results/TDFinder.h"

namespace sonvera {

void SettleResults(TDFinder& finder, const TSettings& settings, int column, bool descending) {
  finder.ClearGroupNumbers();
  finder.NumberGroups();
  // Only the columns from file name to similarity, plus quality, sort; any other column keeps the
  // order found.
  if ((column >= rcFileName && column <= rcSimilarity) || column == rcQuality)
    finder.SortGroups(column, descending);
  const TAutoCheck rules(settings, finder, TodayPackedDate());
  for (const auto& group : finder.Groups())
    if (!group->empty()) rules.Group(*group);
}

bool Scan(TDFinder& finder, const TSettings& settings, TFolderWalker& find,
          const std::string& cacheName, IScanReports& reports, TPauseGate& gate) {
  TDFinderThread scan(finder, settings, find, cacheName, reports, gate);
  scan.Execute();
  // A stopped scan returns false before settling, so its groups are left as the scan produced
  // them.
  if (finder.Stop.stop_requested()) return false;
  SettleResults(finder, settings);
  return true;
}

}  // namespace sonvera
