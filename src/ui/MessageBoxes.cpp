/*
 * Routes every message box and modal dialog of the window through one replaceable sink. The
 * helpers pick an owner with BoxOwner and pass caption, kind and text to the sink.
 * TQtMessageBoxes, the default sink, shows Qt message boxes and maps their buttons onto
 * TBoxAnswer, so callers never see QMessageBox values.
 */
#include "ui/MessageBoxes.h"

#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QMessageBox>

#include <atomic>

namespace sonvera::ui {
namespace {

class TQtMessageBoxes : public IMessageBoxes {
 public:
  TBoxAnswer Show(QWidget* parent, TBoxKind kind, const QString& caption,
                  const QString& message) override {
    // The messages keep the line breaks they are stored and logged with (CR LF); a box shows
    // plain line breaks.
    const QString text = QString(message).replace("\r\n", "\n");
    switch (kind) {
      case TBoxKind::Error:
        QMessageBox::critical(parent, caption, text);
        return TBoxAnswer::Ok;
      case TBoxKind::Warning:
        QMessageBox::warning(parent, caption, text);
        return TBoxAnswer::Ok;
      case TBoxKind::Information:
        QMessageBox::information(parent, caption, text);
        return TBoxAnswer::Ok;
      case TBoxKind::Confirm:
      case TBoxKind::ConfirmDefaultNo: {
        // Both confirmations use the warning icon; only ConfirmDefaultNo sets a default button,
        // the other keeps Qt's choice.
        QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Yes | QMessageBox::No,
                        parent);
        if (kind == TBoxKind::ConfirmDefaultNo) box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? TBoxAnswer::Yes : TBoxAnswer::No;
      }
      case TBoxKind::SaveChanges: {
        QMessageBox box(QMessageBox::Question, caption, text,
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
        box.setDefaultButton(QMessageBox::Save);
        const int answer = box.exec();
        // Closing the box by Escape or the title bar gives neither Save nor Discard, so it counts
        // as Cancel.
        return answer == QMessageBox::Save      ? TBoxAnswer::Yes
               : answer == QMessageBox::Discard ? TBoxAnswer::No
                                                : TBoxAnswer::Cancel;
      }
    }
    // Reached only for a kind value outside the enum.
    return TBoxAnswer::Cancel;
  }
  int Exec(QDialog& dialog) override { return dialog.exec(); }
};

// Null means the real boxes; the pointed-to sink is not owned.
std::atomic<IMessageBoxes*> sink{nullptr};

}  // namespace

IMessageBoxes& MessageBoxes() {
  // Constructed on the first call and kept for the rest of the run.
  static TQtMessageBoxes real;
  IMessageBoxes* s = sink.load();
  return s != nullptr ? *s : real;
}

void SetMessageBoxes(IMessageBoxes* s) {
  sink = s;
}

QWidget* BoxOwner(QWidget* given) {
  // Takes the first that exists: the given widget, the active modal widget, the active window,
  // then the first visible main window among the top-level widgets; null leaves the box without an
  // owner.
  if (given != nullptr) return given;
  if (QWidget* active = QApplication::activeModalWidget()) return active;
  if (QWidget* active = QApplication::activeWindow()) return active;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (qobject_cast<QMainWindow*>(top) != nullptr && top->isVisible()) return top;
  return nullptr;
}

void ErrorBox(const QString& text, QWidget* owner) {
  MessageBoxes().Show(BoxOwner(owner), TBoxKind::Error, "Error", text);
}

bool Confirm(const QString& text, QWidget* owner) {
  return MessageBoxes().Show(BoxOwner(owner), TBoxKind::Confirm, "Confirm", text) ==
         TBoxAnswer::Yes;
}

bool ConfirmDefaultNo(const QString& text, QWidget* owner) {
  return MessageBoxes().Show(BoxOwner(owner), TBoxKind::ConfirmDefaultNo, "Confirm", text) ==
         TBoxAnswer::Yes;
}

int ExecDialog(QDialog& dialog) {
  return MessageBoxes().Exec(dialog);
}

}  // namespace sonvera::ui
