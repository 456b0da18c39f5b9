#pragma once

#include <QDialog>

#include <string>
#include <vector>

#include "results/TDFinder.h"

class QPlainTextEdit;

namespace sonvera::ui {

// "Scan Finished": what the scan found, and the files it had to leave out with why, in a
// read-only text the user can select and copy, with a centred OK (Esc closes).
class TScanSummaryForm : public QDialog {
  Q_OBJECT

 public:
  // unscanned: the line that counts the audio files of types not scanned ("" for none);
  // shortFiles: the scan compared short files (the least sound it took was 5 s, not 30).
  TScanSummaryForm(int groups, int files, const std::vector<TSkippedFile>& skipped = {},
                   QWidget* parent = nullptr, const std::string& unscanned = {},
                   bool shortFiles = false);
  // "3 files could not be read." and the like; "" when no file was left out.
  static QString SkippedLine(const std::vector<TSkippedFile>& skipped, bool shortFiles = false);
  QString Text() const;

 private:
  QPlainTextEdit* memo_;
};

}  // namespace sonvera::ui
