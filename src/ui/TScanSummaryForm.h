#pragma once

#include <QDialog>

class QPlainTextEdit;

namespace sonvera::ui {

// "Scan Finished": what the scan found, in a read-only text, with a centred OK (Esc closes).
class TScanSummaryForm : public QDialog {
  Q_OBJECT

 public:
  TScanSummaryForm(int groups, int files, QWidget* parent = nullptr);
  QString Text() const;

 private:
  QPlainTextEdit* memo_;
};

}  // namespace sonvera::ui
