// The window layer, on the offscreen platform.
#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "base/ProgramValues.h"
#include "ui/MessageBoxes.h"
#include "ui/TMainForm.h"

namespace sonvera::ui {
namespace {

TEST(MainForm, TitledWithTheApplicationTitle) {
  TMainForm form;
  form.show();
  EXPECT_EQ(form.windowTitle().toStdString(), AppTitle());
  EXPECT_TRUE(test::WaitUntil([&] { return form.isVisible(); }));
}

TEST(MessageBoxes, RoutedToTheRecordingSink) {
  auto& boxes = test::RecordedBoxes();
  boxes.Shown.clear();
  ErrorBox("Something failed.");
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

}  // namespace
}  // namespace sonvera::ui
