#pragma once

#include <string>

#include "results/ResultColumns.h"

namespace sonvera {

class TDFinder;
class TSettings;
class TFolderWalker;
class TPauseGate;
class IScanReports;

// The end of every scan, whichever front end ran it (the window, sonvera-cli, the tools): the
// groups numbered afresh in the order they were found, each group's files and the groups
// sorted by a column (the file name unless the window's grid is sorted by another), then the
// auto check applied to each group. Among equal files the one kept is the first in that order.
void SettleResults(TDFinder& finder, const TSettings& settings, int column = rcFileName,
                   bool descending = false);

// A whole scan on the calling thread (list, load, compare), then SettleResults unless it was
// stopped or failed. What sonvera-cli and the tools run; the window runs the scan thread itself
// and settles the results when it reports its end. False when it was stopped.
bool Scan(TDFinder& finder, const TSettings& settings, TFolderWalker& find,
          const std::string& cacheName, IScanReports& reports, TPauseGate& gate);

}  // namespace sonvera
