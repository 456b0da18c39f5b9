/*
 * Implements the GUI test doubles: a message-box sink that records each box and answers it from a
 * scripted queue or a per-kind default, a platform-tools double that records each request, an
 * event-loop wait helper, and the window-test fixture. RecordedBoxes hands out one sink shared by
 * the whole program, so the fixture clears it before and after each test to keep scripts and
 * records from leaking into the next.
 */
#include "GuiTestSupport.h"

#include <filesystem>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

namespace sonvera::test {

ui::TBoxAnswer TRecordingBoxes::Show(QWidget* owner, ui::TBoxKind kind, const QString& caption,
                                     const QString& text) {
  Shown.push_back({owner, kind, caption, text});
  // OnShow runs before Answers is read, so a callback may queue the answer for this very box.
  if (OnShow) OnShow(Shown.back());
  if (!Answers.empty()) {
    const ui::TBoxAnswer answer = Answers.front();
    Answers.pop_front();
    return answer;
  }
  switch (kind) {
    case ui::TBoxKind::Confirm:
    case ui::TBoxKind::ConfirmDefaultNo:
      return ui::TBoxAnswer::Yes;
    case ui::TBoxKind::SaveChanges:
      return ui::TBoxAnswer::No;  // discard: what was there before the question existed
    default:
      return ui::TBoxAnswer::Ok;
  }
}

int TRecordingBoxes::Exec(QDialog& dialog) {
  Dialogs.push_back(dialog.objectName());
  // Without OnDialog the dialog is never run and counts as rejected.
  return OnDialog ? OnDialog(dialog) : int(QDialog::Rejected);
}

void TRecordingBoxes::Clear() {
  Shown.clear();
  Answers.clear();
  Dialogs.clear();
  OnDialog = nullptr;
  OnShow = nullptr;
}

std::vector<QString> TRecordingBoxes::Texts() const {
  std::vector<QString> texts;
  for (const TBox& box : Shown) texts.push_back(box.Text);
  return texts;
}

TRecordingBoxes& RecordedBoxes() {
  static TRecordingBoxes boxes;
  return boxes;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    // Checked once more after the time-out, so a condition that came true during the last wait
    // still counts.
    if (timer.elapsed() > timeout.count()) return condition();
    // Sleeps at most 10 ms when no event arrives, so the loop does not spin.
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
  }
  return true;
}

QString TRecordingTools::Power(TSystemAction action) {
  Powered.push_back(action);
  return PowerError;
}
bool TRecordingTools::OpenFile(const QString& path) {
  Calls << "open " + path;
  return true;
}
bool TRecordingTools::ShowInFileManager(const QString& path) {
  Calls << "locate " + path;
  return true;
}
bool TRecordingTools::ShowProperties(const QString& path) {
  Calls << "properties " + path;
  return false;
}
bool TRecordingTools::OpenUrl(const QString& url) {
  Calls << "browse " + url;
  return true;
}
void TRecordingTools::Notify(const QString& summary, const QString& body) {
  Notes << summary + ": " + body;
}
void TRecordingTools::TaskbarProgress(bool visible, double fraction) {
  // A hidden bar is recorded as -1: (true, 0.5) gives 0.5, (false, 0.5) gives -1.
  Progress.push_back(visible ? fraction : -1);
}

// tmp_ is declared before home_, data_ and registry_, so it already exists when their paths are
// built from it.
TWindowTest::TWindowTest()
    : home_("HOME", tmp_ / "home"),
      data_("XDG_DATA_HOME", tmp_ / "data"),
      registry_(tmp_ / "user.reg") {
  std::filesystem::create_directories(tmp_ / "home/Documents");
}

void TWindowTest::SetUp() {
  RecordedBoxes().Clear();
}

void TWindowTest::TearDown() {
  RecordedBoxes().Clear();
}

}  // namespace sonvera::test
