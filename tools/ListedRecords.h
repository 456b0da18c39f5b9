#pragma once

#include <fstream>
#include <memory>
#include <string>

#include "engine/LoadTask.h"
#include "engine/TThreadPool.h"
#include "platform/SystemInfo.h"
#include "results/TDFinder.h"

namespace sonvera::tools {

// Fingerprints the files of a list (one path a line, blank lines skipped) into the finder, as a
// scan's load tasks do (its TolerantMatch and MeasureQuality decide what they make), on every
// processor, and orders the records by path.
inline void LoadListedRecords(const std::string& listPath, TDFinder& finder) {
  std::ifstream list(listPath);
  {
    const auto phase = std::make_shared<TLoadPhase>();
    TThreadPool pool(platform::ProcessorCount(), 2);
    for (std::string path; std::getline(list, path);) {
      if (path.empty()) continue;
      auto work = std::make_shared<TLoadJob>(path, 0);
      pool.Submit([work, &finder, phase] { LoadTask(*work, finder, false, *phase); });
    }
  }
  finder.SortRecordsByPath();
}

}  // namespace sonvera::tools
