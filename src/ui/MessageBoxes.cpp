#include "ui/MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>

#include <atomic>

namespace sonvera::ui {
namespace {

class TQtMessageBoxes : public IMessageBoxes {
 public:
  TBoxAnswer Show(QWidget* parent, TBoxKind kind, const QString& caption,
                  const QString& text) override {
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
        return QMessageBox::question(parent, caption, text, QMessageBox::Yes | QMessageBox::No) ==
                       QMessageBox::Yes
                   ? TBoxAnswer::Yes
                   : TBoxAnswer::No;
    }
    return TBoxAnswer::Cancel;
  }
};

std::atomic<IMessageBoxes*> sink{nullptr};

}  // namespace

IMessageBoxes& MessageBoxes() {
  static TQtMessageBoxes real;
  IMessageBoxes* s = sink.load();
  return s != nullptr ? *s : real;
}

void SetMessageBoxes(IMessageBoxes* s) {
  sink = s;
}

void ErrorBox(const QString& text) {
  MessageBoxes().Show(QApplication::activeWindow(), TBoxKind::Error, "Error", text);
}

bool Confirm(const QString& text) {
  return MessageBoxes().Show(QApplication::activeWindow(), TBoxKind::Confirm, "Confirm", text) ==
         TBoxAnswer::Yes;
}

}  // namespace sonvera::ui
