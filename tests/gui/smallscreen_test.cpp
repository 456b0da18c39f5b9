// The main window on a screen smaller than its least size: 1600 x 900 at a scale factor of 2
// leaves 800 x 450 (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>

#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "persist/TWindowPlacement.h"
#include "platform/Registry.h"
#include "ui/TMainForm.h"

namespace sonvera::ui {
namespace {

class SmallScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    if (room.width() >= TMainForm::kLeastSize.width())
      GTEST_SKIP() << "the screen is not small: run with SONVERA_TEST_SCREEN=1600x900@2";
  }
  // The whole window, frame included, lies on the screen, and the scan button can be scrolled
  // to.
  static void ExpectInsideTheScreen(TMainForm& form) {
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(room.contains(form.frameGeometry()))
        << form.frameGeometry().width() << "x" << form.frameGeometry().height() << " on "
        << room.width() << "x" << room.height();
    EXPECT_LE(form.minimumWidth(), room.width());
    EXPECT_LE(form.minimumHeight(), room.height());
    auto* scroll = form.findChild<QScrollArea*>("MainScroll");
    auto* button = form.findChild<QPushButton*>("ScanButton");
    ASSERT_TRUE(scroll != nullptr && button != nullptr);
    scroll->ensureWidgetVisible(button);
    QCoreApplication::processEvents();
    const QRect shown(button->mapTo(scroll->viewport(), QPoint()), button->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(shown));
  }

  test::TTempDir tmp_;
  platform::TRegistry registry_{tmp_ / "user.reg"};
};

TEST_F(SmallScreenTest, TheWindowOpensInsideTheScreen) {
  for (const bool normal : {false, true}) {
    TMainForm form(registry_);
    normal ? form.showNormal() : form.show();
    ASSERT_TRUE(test::WaitUntil([&] { return form.isVisible(); }));
    ExpectInsideTheScreen(form);
  }
}

// A size kept at scale 1 on the same screen (1880 x 1280 device pixels) comes back within it.
TEST_F(SmallScreenTest, AKeptSizeLargerThanTheScreenShrinksIntoIt) {
  TWindowPlacement{0, 0, 1880, 1280}.Write(registry_, "MainForm", "MainForm");
  TMainForm form(registry_);
  form.show();
  ASSERT_TRUE(test::WaitUntil([&] { return form.isVisible(); }));
  ExpectInsideTheScreen(form);
}

}  // namespace
}  // namespace sonvera::ui
