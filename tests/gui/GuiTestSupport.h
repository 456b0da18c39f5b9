#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <chrono>
#include <deque>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/Registry.h"
#include "ui/MessageBoxes.h"
#include "ui/PlatformTools.h"

namespace sonvera::test {

// Takes the place of the real message boxes in a GUI test program: records each box and answers
// it at once (with the next scripted answer, else Yes for a question, Discard (No) for a
// save-changes question and Ok otherwise). OnShow runs while a box is "open", before it is
// answered: what happens meanwhile (a scan ending) happens there.
class TRecordingBoxes : public ui::IMessageBoxes {
 public:
  struct TBox {
    QWidget* Owner;
    ui::TBoxKind Kind;
    QString Caption;
    QString Text;
  };
  ui::TBoxAnswer Show(QWidget* parent, ui::TBoxKind kind, const QString& caption,
                      const QString& text) override;

  // Dialogs go to OnDialog (which may fill them in and answers the result); without one they
  // are rejected. Their object names are recorded in order.
  int Exec(QDialog& dialog) override;

  std::vector<TBox> Shown;
  std::deque<ui::TBoxAnswer> Answers;
  std::vector<QString> Dialogs;
  std::function<int(QDialog&)> OnDialog;
  std::function<void(const TBox&)> OnShow;

  // Forgets what was recorded and scripted.
  void Clear();
  // The texts of the boxes shown, in order.
  std::vector<QString> Texts() const;
};

// The desktop's services as a test sees them: what was asked is recorded ("open PATH",
// "locate PATH", "properties PATH", "browse URL"; notifications; dock progress, -1 when hidden;
// the system actions carried out), and Can answers whether a system action is allowed.
class TRecordingTools : public ui::IPlatformTools {
 public:
  void SetClipboardText(const QString&) override {}
  QString ClipboardText() override { return {}; }
  bool CanPower(TSystemAction) override { return Can; }
  QString Power(TSystemAction action) override;
  bool OpenFile(const QString& path) override;
  bool ShowInFileManager(const QString& path) override;
  // No file manager offers its properties: the window shows its own.
  bool ShowProperties(const QString& path) override;
  bool OpenUrl(const QString& url) override;
  void Notify(const QString& summary, const QString& body) override;
  void TaskbarProgress(bool visible, double fraction) override;

  QStringList Calls;
  QStringList Notes;
  std::vector<double> Progress;
  std::vector<TSystemAction> Powered;
  bool Can = true;
  QString PowerError;  // what Power answers: "" took the request
};

// A window test's place: a temporary folder as HOME (with Documents) and as the data folder, a
// registry file in it, and the recorded boxes cleared before and after each test.
// XDG_CONFIG_HOME stays the test program's: Qt writes its own settings there when the program
// ends, after this folder is gone.
class TWindowTest : public testing::Test {
 protected:
  TWindowTest();
  void SetUp() override;
  void TearDown() override;

  TTempDir tmp_;
  TScopedEnv home_, data_;
  platform::TRegistry registry_;
};

// The recording sink that the GUI test main installed.
TRecordingBoxes& RecordedBoxes();

// Runs the event loop until the condition holds or the time-out passes; answers the condition.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace sonvera::test
