#include "ui/TScanSummaryForm.h"

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace sonvera::ui {

TScanSummaryForm::TScanSummaryForm(int groups, int files, QWidget* parent) : QDialog(parent) {
  setObjectName("ScanSummaryForm");
  setWindowTitle("Scan Finished");
  auto* layout = new QVBoxLayout(this);
  memo_ = new QPlainTextEdit;
  memo_->setObjectName("Memo");
  memo_->setReadOnly(true);
  memo_->setPlainText(QStringLiteral("Scan finished.\n\n%1 duplicate groups found.\n"
                                     "%2 duplicate files found.")
                          .arg(groups)
                          .arg(files));
  memo_->setAccessibleName("Summary");
  layout->addWidget(memo_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
  buttons->setCenterButtons(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
  resize(320, 200);
}

QString TScanSummaryForm::Text() const {
  return memo_->toPlainText();
}

}  // namespace sonvera::ui
