// The window layer, on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>

#include "shell/ProgramValues.h"
#include "ui/TMainForm.h"

namespace sonvera::ui {
namespace {

TEST(MainForm, TitledWithTheApplicationTitle) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int argc = 1;
  char name[] = "ui_test";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  TMainForm form;
  form.show();
  EXPECT_EQ(form.windowTitle().toStdString(), AppTitle());
  EXPECT_TRUE(form.isVisible());
}

}  // namespace
}  // namespace sonvera::ui
