#pragma once

#include <QString>

#include <string>
#include <vector>

#include "fileops/TFileOperations.h"

class QWidget;

namespace sonvera {
namespace platform {
class TFileCalls;
}

namespace ui {

// Runs the file operations of a Perform on a worker thread while a window-modal progress box
// names the file at hand and moves within it; Cancel stops at once, also inside a large file
// (its partial copy goes, its source stays). The window's events keep running meanwhile, and
// the box keeps the user from starting anything else.
class TPerformRun {
 public:
  TPerformRun(platform::TFileCalls& calls, QWidget* owner) : calls_(calls), owner_(owner) {}

  // Acts on the paths in order and answers the outcomes of the files reached (a cancel leaves
  // the rest out). doing is the box's first line ("Copying files..."); guard is asked before
  // each file, on the worker; the journal, when given, notes each file (a journal that cannot
  // be written stops the run: Failure() says why).
  std::vector<TFileOutcome> Run(const TPerformRequest& request,
                                const std::vector<std::string>& paths, const QString& doing,
                                const TFileOperations::TGuard& guard = {},
                                TActionJournal* journal = nullptr);
  // Why the run stopped before its end for another reason than a cancel ("" when it did not).
  const std::string& Failure() const { return failure_; }

 private:
  platform::TFileCalls& calls_;
  QWidget* owner_;
  std::string failure_;
};

}  // namespace ui
}  // namespace sonvera
