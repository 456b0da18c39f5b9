#include "ui/TMainForm.h"

#include "audio/MediaInfo.h"
#include "base/ProgramValues.h"

namespace sonvera::ui {

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QString::fromStdString(AppTitle()));
  // ".m4p"/".m4r" are measured through MediaInfo; without the library only they are skipped.
  audio::LoadMediaInfoLibrary();
  resize(960, 640);
}

}  // namespace sonvera::ui
