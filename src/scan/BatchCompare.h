#pragma once

#include <string>

namespace sonvera {

class TDFinder;
class TSettings;

// The batch comparison: fingerprints the files of the finder's source list (and target list)
// through the cache at cachePath, compares the sources with the targets (or, without targets,
// with each other) at the settings' threshold, and writes the groups to the result file.
// Failures go to the event log; nothing is shown.
void BatchCompare(TDFinder& finder, const TSettings& settings, const std::string& cachePath);

}  // namespace sonvera
