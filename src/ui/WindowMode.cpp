/*
 * Starts Qt for the program. It sets the application's names first, so window titles and stored
 * settings use them. It then runs either the main window or a single error box.
 */
#include "ui/WindowMode.h"

#include <QApplication>

#include "base/ProgramValues.h"
#include "ui/MessageBoxes.h"
#include "ui/TMainForm.h"

namespace sonvera::ui {
namespace {

void ApplyApplicationSettings(QApplication& app) {
  app.setApplicationName(QString::fromStdString(ProductName()));
  app.setApplicationVersion(QString::fromStdString(ProductVersion()));
  app.setApplicationDisplayName(QString::fromStdString(AppTitle()));
  app.setOrganizationName("Velorin");
}

}  // namespace

// Creates a QApplication of its own, because the error box needs one before any window exists.
void ShowStartupError(int argc, char** argv, const char* text) {
  QApplication app(argc, argv);
  ApplyApplicationSettings(app);
  ErrorBox(QString::fromUtf8(text));
}

int RunWindowMode(int argc, char** argv) {
  QApplication app(argc, argv);
  ApplyApplicationSettings(app);
  TMainForm form;
  form.show();
  // The event loop's exit code is not passed on; the function returns 0.
  app.exec();
  return 0;
}

}  // namespace sonvera::ui
