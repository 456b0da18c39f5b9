#include "ui/TMainForm.h"

#include "shell/ProgramValues.h"

namespace sonvera::ui {

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QString::fromStdString(AppTitle()));
  resize(960, 640);
}

}  // namespace sonvera::ui
