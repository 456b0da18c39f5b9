// The main of every GUI test program: one offscreen QApplication for all its tests, with the
// message boxes routed to the recording sink so that nothing waits for a click.
#include <gtest/gtest.h>

#include <QApplication>

#include "GuiTestSupport.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  sonvera::ui::SetMessageBoxes(&sonvera::test::RecordedBoxes());
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  sonvera::ui::SetMessageBoxes(nullptr);
  return result;
}
