#include "app/WindowMode.h"

#include <QApplication>
#include <QFileInfo>

#include "base/ProgramValues.h"
#include "platform/Registry.h"
#include "ui/MessageBoxes.h"
#include "ui/TMainForm.h"

namespace sonvera::app {
namespace {

void ApplyApplicationSettings(QApplication& app) {
  app.setApplicationName(QString::fromStdString(ProductName()));
  app.setApplicationVersion(QString::fromStdString(ProductVersion()));
  // No display name: the desktop would append it to every caption, which carries the title.
  app.setOrganizationName("Velorin");
}

}  // namespace

void ShowStartupError(int argc, char** argv, const char* text) {
  QApplication app(argc, argv);
  ApplyApplicationSettings(app);
  ui::ErrorBox(QString::fromUtf8(text));
}

int RunWindowMode(int argc, char** argv) {
  QApplication app(argc, argv);
  ApplyApplicationSettings(app);
  ui::TMainForm form(platform::TRegistry::User());
  // A project file as the single argument (a file manager opening it) is opened; any other
  // single argument is ignored.
  if (argc == 2) {
    const QString path = QString::fromLocal8Bit(argv[1]);
    if (path.endsWith(".svpf", Qt::CaseInsensitive) && QFileInfo(path).isFile())
      form.OpenAtStart(QFileInfo(path).absoluteFilePath());
  }
  form.show();
  app.exec();
  return 0;
}

}  // namespace sonvera::app
