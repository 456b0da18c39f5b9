// The window layer, on the offscreen platform.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>

#include "GuiTestSupport.h"
#include "base/ProgramValues.h"
#include "platform/Registry.h"
#include "ui/MessageBoxes.h"
#include "ui/TMainForm.h"
#include "ui/TSimpleTimer.h"

namespace sonvera::ui {
namespace {

// A new form with no project opened shows the default project name and an asterisk after the
// program title. The title is checked right after show() and before the wait for visibility, so it
// must already be set when show() returns.
TEST(MainForm, TitledWithTheProgramAndTheProject) {
  TMainForm form(platform::TRegistry::User());
  form.show();
  EXPECT_EQ(form.windowTitle().toStdString(), AppTitle() + " - [untitled.svpf] *");
  EXPECT_TRUE(test::WaitUntil([&] { return form.isVisible(); }));
}

TEST(MainForm, LayoutNamesAndAccessibleNames) {
  TMainForm form(platform::TRegistry::User());
  // The least size is set by the constructor, before the form is ever shown. The grids and
  // controls below are found by object name, so renaming one breaks these lookups.
  EXPECT_EQ(form.minimumSize(), QSize(940, 640));
  auto* grid = form.findChild<QTableView*>("DupGrid");
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->accessibleName(), "Duplicates");
  auto* folders = form.findChild<QTableWidget*>("FoldersGrid");
  ASSERT_NE(folders, nullptr);
  EXPECT_EQ(folders->accessibleName(), "Folders");
  // The third header keeps its leading blank as part of the caption text.
  EXPECT_EQ(folders->horizontalHeaderItem(2)->text(), " Folder (Drag&Drop Folders Here)");
  auto* method = form.findChild<QComboBox*>("CompareMethod");
  ASSERT_NE(method, nullptr);
  // Six compare methods are offered, and the one at index 2 is the equal-size method.
  EXPECT_EQ(method->count(), 6);
  EXPECT_EQ(method->itemText(2), "File Size (equal file sizes)");
  auto* pages = form.findChild<QTabWidget*>("BottomPageControl");
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(pages->tabText(0), "Auto Check");
  EXPECT_EQ(pages->tabText(1), "Preview");
}

TEST(MessageBoxes, RoutedToTheRecordingSink) {
  auto& boxes = test::RecordedBoxes();
  // The recording sink is shared by every test in the program, so earlier records are cleared
  // before counting.
  boxes.Shown.clear();
  ErrorBox("Something failed.");
  // Answers are used one per question. The first Confirm takes No, and the second, with the list
  // used up, answers yes, as the next expectation shows.
  boxes.Answers = {TBoxAnswer::No};
  EXPECT_FALSE(Confirm("Really?"));
  EXPECT_TRUE(Confirm("Again?"));
  ASSERT_EQ(boxes.Shown.size(), 3u);
  EXPECT_EQ(boxes.Shown[0].Kind, TBoxKind::Error);
  EXPECT_EQ(boxes.Shown[0].Caption, "Error");
  EXPECT_EQ(boxes.Shown[0].Text, "Something failed.");
  EXPECT_EQ(boxes.Shown[1].Caption, "Confirm");
  EXPECT_EQ(boxes.Shown[2].Text, "Again?");
}

TEST(MessageBoxes, OwnedByTheOpenDialogElseTheMainWindow) {
  auto& boxes = test::RecordedBoxes();
  boxes.Shown.clear();
  TMainForm form(platform::TRegistry::User());
  form.show();
  // No modal dialog is open yet, so this box is owned by the main form.
  ErrorBox("over the main window");
  QDialog dialog(&form);
  dialog.setModal(true);
  dialog.show();
  // A modal dialog becomes the active modal widget only once the event loop has handled its show,
  // hence the wait before the second box.
  ASSERT_TRUE(test::WaitUntil([&] { return QApplication::activeModalWidget() == &dialog; }));
  ErrorBox("over the dialog");
  ASSERT_EQ(boxes.Shown.size(), 2u);
  EXPECT_EQ(boxes.Shown[0].Owner, &form);
  EXPECT_EQ(boxes.Shown[1].Owner, &dialog);
}

// The real boxes: caption, icon and buttons, centred over the dialog that is open.
TEST(MessageBoxes, RealConfirmationIsCentredOverItsOwner) {
  TMainForm form(platform::TRegistry::User());
  form.setGeometry(0, 0, 1000, 700);
  form.show();
  QDialog dialog(&form);
  dialog.setGeometry(500, 300, 400, 300);
  dialog.setModal(true);
  dialog.show();
  ASSERT_TRUE(test::WaitUntil([&] { return QApplication::activeModalWidget() == &dialog; }));
  // Passing null switches from the recording sink to real message boxes until the sink is set
  // again below. Later tests rely on that restore.
  SetMessageBoxes(nullptr);
  QString caption;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QPoint centre;
  // Confirm blocks in the box's own event loop, so the inspection is queued beforehand. The
  // zero-delay timer fires inside that loop, waits for the box to become the active modal widget,
  // reads its caption, icon and centre, then answers No.
  QTimer::singleShot(0, [&] {
    test::WaitUntil([&] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); });
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    caption = box->windowTitle();
    icon = box->icon();
    centre = box->frameGeometry().center();
    box->button(QMessageBox::No)->click();
  });
  const bool yes = Confirm("Really?");
  SetMessageBoxes(&test::RecordedBoxes());
  EXPECT_FALSE(yes);
  EXPECT_EQ(caption, "Confirm");
  EXPECT_EQ(icon, QMessageBox::Warning);
  const QPoint dialogCentre = dialog.frameGeometry().center();
  // Four pixels of Manhattan distance allow for rounding when frame sizes are halved to find a
  // centre.
  EXPECT_LE((centre - dialogCentre).manhattanLength(), 4) << centre.x() << "," << centre.y();
}

TEST(SimpleTimer, ZeroIntervalNeverStartsAndEnablingRestarts) {
  int ticks = 0;
  TSimpleTimer idle(0, [&](TSimpleTimer&) { ++ticks; });
  // An interval of zero is refused: enabling reports false and the timer stays off.
  EXPECT_FALSE(idle.SetEnabled(true));
  EXPECT_FALSE(idle.Enabled());

  QElapsedTimer clock;
  qint64 tickAt = -1;
  // The handler switches its own timer off, so it can tick only once.
  TSimpleTimer timer(150, [&](TSimpleTimer& t) {
    tickAt = clock.elapsed();
    t.SetEnabled(false);
  });
  clock.start();
  ASSERT_TRUE(timer.SetEnabled(true));
  // 100 ms is shorter than the 150 ms interval, so no tick may have happened yet.
  ASSERT_TRUE(test::WaitUntil([&] { return clock.elapsed() >= 100; }));
  ASSERT_EQ(tickAt, -1);
  const qint64 restartedAt = clock.elapsed();
  ASSERT_TRUE(timer.SetEnabled(true));  // restarts: the tick moves a full interval on
  ASSERT_TRUE(test::WaitUntil([&] { return tickAt >= 0; }));
  // This is measured from the restart, not from the first start. Had the restart not reset the
  // interval, the tick would come at about 150 ms, at most 50 ms after restartedAt.
  EXPECT_GE(tickAt - restartedAt, 150);
  // Enabled() reflects the handler's own SetEnabled(false).
  EXPECT_FALSE(timer.Enabled());
}

}  // namespace
}  // namespace sonvera::ui
