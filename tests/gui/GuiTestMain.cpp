// The main of every GUI test program: one offscreen QApplication for all its tests, with the
// message boxes routed to the recording sink so that nothing waits for a click.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

#include "GuiTestSupport.h"

int main(int argc, char** argv) {
  // Nothing a test does may touch the user's settings, caches or documents.
  const QTemporaryDir home;
  // One offscreen screen as large as a common desktop (the default 800 x 600 is smaller than the
  // main window may be).
  // SONVERA_TEST_SCREEN="WIDTHxHEIGHT@SCALE" sets another, seen at that scale factor.
  int width = 1920, height = 1080, scale = 1;
  if (const char* screen = std::getenv("SONVERA_TEST_SCREEN"))
    std::sscanf(screen, "%dx%d@%d", &width, &height, &scale);
  if (scale != 1) qputenv("QT_SCALE_FACTOR", QByteArray::number(scale));
  QFile screens(home.path() + "/screens.json");
  if (screens.open(QIODevice::WriteOnly))
    screens.write(QString(R"({"screens": [{"name": "desktop", "x": 0, "y": 0, "width": %1,)"
                          R"( "height": %2, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                      .arg(width)
                      .arg(height)
                      .toUtf8());
  screens.close();
  qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens.fileName()).toUtf8());
  for (const char* folder : {"config", "data", "Documents"}) QDir(home.path()).mkpath(folder);
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
  qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
  qputenv("SONVERA_NULL_AUDIO", "1");  // the player's null output: no sound card needed
  qputenv("SONVERA_REGISTRY", (home.path() + "/config/user.reg").toUtf8());
  QApplication app(argc, argv);
  sonvera::ui::SetMessageBoxes(&sonvera::test::RecordedBoxes());
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  sonvera::ui::SetMessageBoxes(nullptr);
  return result;
}
