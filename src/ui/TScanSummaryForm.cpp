/*
 * Builds the end-of-scan dialog text: the group and file counts, an optional line about unscanned
 * types, then a one-line tally of the skipped files followed by each file's path and reason.
 */
#include "ui/TScanSummaryForm.h"

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace sonvera::ui {

// Splits the skipped files into too-short and unreadable. For example, 3 skipped with 1 too short
// and shortFiles false gives "2 files could not be read, 1 file has less than 30 seconds of
// sound."
QString TScanSummaryForm::SkippedLine(const std::vector<TSkippedFile>& skipped, bool shortFiles) {
  const auto tooShort = std::count_if(skipped.begin(), skipped.end(),
                                      [](const TSkippedFile& f) { return f.TooShort; });
  const auto unread = qsizetype(skipped.size()) - tooShort;
  QStringList parts;
  if (unread > 0)
    parts << (unread == 1 ? QString("1 file could not be read")
                          : QString("%1 files could not be read").arg(unread));
  // The least sound a file needed: 5 s when short files were compared, else 30 s.
  const int least = shortFiles ? 5 : 30;
  if (tooShort > 0)
    parts
        << (tooShort == 1
                ? QString("1 file has less than %1 seconds of sound").arg(least)
                : QString("%1 files have less than %2 seconds of sound").arg(tooShort).arg(least));
  // The pieces are joined with ", " and closed with one full stop.
  return parts.isEmpty() ? QString() : parts.join(", ") + ".";
}

TScanSummaryForm::TScanSummaryForm(int groups, int files, const std::vector<TSkippedFile>& skipped,
                                   QWidget* parent, const std::string& unscanned, bool shortFiles)
    : QDialog(parent) {
  setObjectName("ScanSummaryForm");
  setWindowTitle("Scan Finished");
  auto* layout = new QVBoxLayout(this);
  memo_ = new QPlainTextEdit;
  memo_->setObjectName("Memo");
  memo_->setReadOnly(true);
  QString text = QStringLiteral(
                     "Scan finished.\n\n%1 duplicate groups found.\n"
                     "%2 duplicate files found.")
                     .arg(groups)
                     .arg(files);
  if (!unscanned.empty()) text += "\n\n" + QString::fromStdString(unscanned);
  if (!skipped.empty()) {
    // SkippedLine is not empty here, because skipped has at least one file.
    text += "\n\n" + SkippedLine(skipped, shortFiles) + " They were left out:\n";
    for (const TSkippedFile& file : skipped)
      text += "\n" + QString::fromStdString(file.Path + ": " + file.Reason);
  }
  memo_->setPlainText(text);
  memo_->setAccessibleName("Summary");
  layout->addWidget(memo_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
  buttons->setCenterButtons(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
  // A larger window when there is a list or an unscanned line to read.
  resize(skipped.empty() && unscanned.empty() ? QSize(320, 200) : QSize(640, 360));
}

QString TScanSummaryForm::Text() const {
  return memo_->toPlainText();
}

}  // namespace sonvera::ui
