#pragma once

#include <QDialog>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <vector>

#include "ui/MessageBoxes.h"

namespace sonvera::test {

// Takes the place of the real message boxes in a GUI test program: records each box and answers
// it at once (with the next scripted answer, else Yes for a question, Discard (No) for a
// save-changes question and Ok otherwise). OnShow runs while a box is "open", before it is
// answered: what happens meanwhile (a scan ending) happens there.
class TRecordingBoxes : public ui::IMessageBoxes {
 public:
  struct TBox {
    QWidget* Owner;
    ui::TBoxKind Kind;
    QString Caption;
    QString Text;
  };
  ui::TBoxAnswer Show(QWidget* parent, ui::TBoxKind kind, const QString& caption,
                      const QString& text) override;

  // Dialogs go to OnDialog (which may fill them in and answers the result); without one they
  // are rejected. Their object names are recorded in order.
  int Exec(QDialog& dialog) override;

  std::vector<TBox> Shown;
  std::deque<ui::TBoxAnswer> Answers;
  std::vector<QString> Dialogs;
  std::function<int(QDialog&)> OnDialog;
  std::function<void(const TBox&)> OnShow;

  // Forgets what was recorded and scripted.
  void Clear();
  // The texts of the boxes shown, in order.
  std::vector<QString> Texts() const;
};

// The recording sink that the GUI test main installed.
TRecordingBoxes& RecordedBoxes();

// Runs the event loop until the condition holds or the time-out passes; answers the condition.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace sonvera::test
