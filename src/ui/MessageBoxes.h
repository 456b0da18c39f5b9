#pragma once

#include <QString>

class QDialog;
class QWidget;

namespace sonvera::ui {

// ConfirmDefaultNo: a Yes/No question whose default is No. SaveChanges: Save / Discard /
// Cancel, answered Yes / No / Cancel.
enum class TBoxKind { Error, Warning, Information, Confirm, ConfirmDefaultNo, SaveChanges };
enum class TBoxAnswer { Ok, Yes, No, Cancel };

// Where the window's message boxes go: real boxes in the program, a recording sink in tests
// (so a test sees which box was shown with which text, and nothing waits for a click).
class IMessageBoxes {
 public:
  virtual ~IMessageBoxes() = default;
  virtual TBoxAnswer Show(QWidget* parent, TBoxKind kind, const QString& caption,
                          const QString& text) = 0;
  // Runs a modal dialog (a file chooser, an input box, the folder browser, a summary) and
  // answers its result code.
  virtual int Exec(QDialog& dialog) = 0;
};

// The sink in use: the real boxes unless one was set.
IMessageBoxes& MessageBoxes();
// Routes every box to sink (null: the real boxes again). Not owned.
void SetMessageBoxes(IMessageBoxes* sink);

// The window a box belongs to and is centred over: the given one, else the active window (a
// dialog when one is open), else the main window, else none.
QWidget* BoxOwner(QWidget* given = nullptr);

// The error box (caption "Error", error icon, OK) and the Yes/No confirmation (caption
// "Confirm", warning icon), centred over their owner; Confirm answers true for Yes.
void ErrorBox(const QString& text, QWidget* owner = nullptr);
bool Confirm(const QString& text, QWidget* owner = nullptr);
// The same with No as the default button, for questions whose Yes cannot be undone.
bool ConfirmDefaultNo(const QString& text, QWidget* owner = nullptr);
// Runs a modal dialog through the sink; QDialog::Accepted or QDialog::Rejected.
int ExecDialog(QDialog& dialog);

}  // namespace sonvera::ui
