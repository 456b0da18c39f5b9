// The "Preview" tab offscreen with the null audio output: the player's texts, buttons,
// carry-over and seeking rules, the volume, and the tag panel.
#include <gtest/gtest.h>
#include <QAccessible>
#include <QTabWidget>
#include <QTest>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QTableView>
#include <QTableWidget>

#include <cmath>
#include <filesystem>

#include "AudioFixtures.h"
#include "GuiTestSupport.h"
#include "ResultGroups.h"
#include "TestSupport.h"
#include "audio/TAudioStream.h"
#include "audio/TTagReader.h"
#include "engine/TPauseGate.h"
#include "persist/TSettings.h"
#include "platform/Registry.h"
#include "results/TDFinder.h"
#include "store/TStorage.h"
#include "ui/TAutoCheckPage.h"
#include "ui/TDupGridModel.h"
#include "ui/TFileActions.h"
#include "ui/TFolderPanel.h"
#include "ui/TMainForm.h"
#include "ui/TPreviewPanel.h"
#include "ui/TPreviewPlayer.h"
#include "ui/TQualityPanel.h"
#include "ui/TRenameFileForm.h"
#include "ui/TResultsPanel.h"
#include "ui/TScanSettingsPanel.h"
#include "ui/TSpectrogramView.h"
#include "ui/TimeText.h"

namespace sonvera::ui {
namespace {

namespace fs = std::filesystem;

class PreviewTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { audio::InitAudioLibrary(); }
  PreviewTest() : registry_(tmp_ / "user.reg") {}
  void SetUp() override { test::RecordedBoxes().Clear(); }
  void TearDown() override { test::RecordedBoxes().Clear(); }

  // A quiet tone of the given length (8 kHz mono), as a WAV file.
  std::string Tone(const std::string& name, double seconds) {
    const std::string path = tmp_ / name;
    test::WriteWav(path, 8000, 1, 16, test::Synthesize(8000, 1, seconds, [](int, double t) {
                     return float(0.2 * std::sin(2 * M_PI * 440 * t));
                   }));
    return path;
  }
  // A window whose results are one group of the given files.
  std::unique_ptr<TMainForm> Form(const std::vector<std::string>& paths) {
    auto form = std::make_unique<TMainForm>(registry_);
    form->show();
    std::vector<test::TResultFile> files;
    for (const std::string& path : paths) {
      files.push_back({.Path = path});
      ReadFileStamp(path, files.back().Size, files.back().Date);  // as a scan finds them
    }
    test::AddResultGroup(form->Finder(), files);
    form->Results().Fill(TResultsPanel::TFill::None);
    return form;
  }
  static void Select(TMainForm& form, int row) {
    form.Results().View().setCurrentIndex(form.Results().Model().index(row, 1));
  }
  static QString Text(TMainForm& form, const char* name) {
    return form.findChild<QLabel*>(name)->text();
  }
  static QString Status(TMainForm& form) { return form.findChild<QLabel*>("StatusText")->text(); }

  test::TTempDir tmp_;
  platform::TRegistry registry_;
};

TEST_F(PreviewTest, PlayTextsButtonsSeekingAndVolume) {
  auto form = Form({Tone("long.wav", 185), Tone("short.wav", 20)});
  auto* play = form->findChild<QPushButton*>("PlayButton");
  auto* pause = form->findChild<QPushButton*>("PauseButton");
  Select(*form, 0);
  EXPECT_TRUE(play->isEnabled());
  play->click();
  TPreviewPlayer& player = form->Preview().Player();
  ASSERT_TRUE(player.Playing());
  EXPECT_EQ(Text(*form, "TotalLabel"), "Total Time: 3:05");
  EXPECT_EQ(Status(*form), "Playing: long.wav");
  EXPECT_FALSE(play->isEnabled());
  EXPECT_TRUE(pause->isEnabled());
  EXPECT_EQ(form->findChild<QSlider*>("PosTrackBar")->maximum(), 185);

  // Forward within the last 5 s does nothing; rewind stops at the start.
  player.SeekTo(182);
  player.Forward();
  EXPECT_LT(player.Position(), 183.0);
  player.SeekTo(100);
  player.Forward();
  EXPECT_GE(player.Position(), 105.0);
  player.SeekTo(2);
  player.Rewind();
  EXPECT_LT(player.Position(), 1.0);

  // A click into the track seeks to where it was made, and a key's step seeks too; the position
  // text follows.
  auto* track = form->findChild<QSlider*>("PosTrackBar");
  auto* pages = form->findChild<QTabWidget*>("BottomPageControl");
  pages->setCurrentWidget(pages->widget(1));  // the Preview tab, where the track is
  ASSERT_TRUE(track->isVisible());
  track->setValue(0);
  QTest::mouseClick(track, Qt::LeftButton, {}, QPoint(track->width() * 3 / 4, track->height() / 2));
  const int clickedAt = track->value();
  EXPECT_GE(clickedAt, 185 * 3 / 4 - 10);  // where the click was
  EXPECT_GE(player.Position(), clickedAt - 0.5);
  EXPECT_EQ(Text(*form, "PosLabel"), TimeText("Position:", track->value()));
  const double clicked = player.Position();
  QTest::keyClick(track, Qt::Key_PageUp);
  EXPECT_GE(player.Position(), clicked + track->pageStep() - 0.5);

  pause->click();
  EXPECT_EQ(pause->text(), "Resume");
  EXPECT_EQ(Status(*form), "Paused...");
  const double held = player.Position();
  QCoreApplication::processEvents();
  EXPECT_EQ(player.Position(), held);  // paused: time stands
  // Forward and Rewind move the paused place, shown at once; Resume goes on from there.
  form->findChild<QPushButton*>("ForwardButton")->click();
  EXPECT_GE(player.Position(), held + 4.5);
  EXPECT_TRUE(player.Paused());
  EXPECT_EQ(Text(*form, "PosLabel"), TimeText("Position:", int(std::lround(player.Position()))));
  form->findChild<QPushButton*>("RewindButton")->click();
  EXPECT_LT(player.Position(), held + 0.5);
  pause->click();
  EXPECT_EQ(pause->text(), "Pause");

  // The volume slider shows the loudness (its filled part grows with it, a screen reader hears
  // it); the setting keeps the attenuation, 0 for full volume.
  auto* volume = form->findChild<QSlider*>("VolTrackBar");
  EXPECT_FALSE(volume->invertedAppearance());
  volume->setValue(75);
  EXPECT_FLOAT_EQ(player.Volume(), 0.75f);
  EXPECT_EQ(form->Settings().Volume, 25);
  QAccessibleInterface* access = QAccessible::queryAccessibleInterface(volume);
  ASSERT_NE(access, nullptr);
  ASSERT_NE(access->valueInterface(), nullptr);
  EXPECT_EQ(access->valueInterface()->currentValue().toInt(), 75);
}

TEST_F(PreviewTest, CarryOverAndStopRules) {
  auto form = Form({Tone("a.wav", 120), Tone("b.wav", 90), Tone("c.wav", 31)});
  TPreviewPlayer& player = form->Preview().Player();
  form->findChild<QCheckBox*>("ContPlayback")->setChecked(true);
  form->PlayRow(0);
  player.SeekTo(60);
  Select(*form, 1);  // another row while playing: the same passage of that file
  EXPECT_TRUE(player.File().endsWith("b.wav"));
  EXPECT_GE(player.Position(), 60.0);
  EXPECT_LT(player.Position(), 62.0);
  Select(*form, 2);  // past the end of the new file: from its start
  EXPECT_TRUE(player.File().endsWith("c.wav"));
  EXPECT_LT(player.Position(), 2.0);

  form->findChild<QCheckBox*>("ContPlayback")->setChecked(false);
  EXPECT_FALSE(form->Settings().ContPlayback);
  Select(*form, 0);  // without carry-over, another row stops the player
  EXPECT_FALSE(player.HasStream());
  EXPECT_EQ(Text(*form, "TotalLabel"), "Total Time:");  // the caption stays
  EXPECT_EQ(Text(*form, "PosLabel"), "Position:");

  // The end of the file stops the player through the position timer.
  form->PlayRow(2);
  player.SeekTo(30.8);
  EXPECT_TRUE(test::WaitUntil([&] { return !player.HasStream(); }, std::chrono::seconds(5)));
  EXPECT_FALSE(form->findChild<QPushButton*>("StopButton")->isEnabled());

  // A file that cannot be played says so.
  test::WriteFile(tmp_ / "broken.wav", "not audio");
  auto broken = Form({tmp_ / "broken.wav"});
  broken->PlayRow(0);
  EXPECT_EQ(Status(*broken),
            "Cannot play file. Either the file is corrupt or the decoder library not found.");
  EXPECT_FALSE(broken->Preview().Player().HasStream());
}

TEST_F(PreviewTest, NamesInAnotherEncodingPlayAndRename) {
  // "café" written in Latin-1: not UTF-8, yet a real name on disk.
  const std::string latin1 = Tone("caf\xe9.wav", 20);
  auto form = Form({latin1});
  form->PlayRow(0);
  EXPECT_TRUE(form->Preview().Player().Playing()) << Status(*form).toStdString();
  form->Preview().Stop();

  auto& boxes = test::RecordedBoxes();
  boxes.OnDialog = [](QDialog& d) {
    auto& rename = dynamic_cast<TRenameFileForm&>(d);
    rename.NewName().setText(rename.NewName().text() + " (live)");
    rename.accept();
    return rename.result();
  };
  Select(*form, 0);
  form->Actions().RenameSelected();
  EXPECT_EQ(boxes.Texts(), std::vector<QString>{});
  EXPECT_TRUE(fs::exists(tmp_ / "caf\xe9 (live).wav"));
  EXPECT_FALSE(fs::exists(latin1));
  EXPECT_EQ(form->Results().Model().RecordAt(0)->FileName, "caf\xe9 (live).wav");
  form->PlayRow(0);
  EXPECT_TRUE(form->Preview().Player().Playing());
}

TEST_F(PreviewTest, TagPanelCopyPasteAndSave) {
  const std::string wav = Tone("plain.wav", 31);
  const std::string tagged = tmp_ / "tagged.mp3";
  ASSERT_TRUE(test::RunTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", wav, "-metadata",
                             "artist=The Band", "-metadata", "title=Song", tagged}));
  test::WriteFile(tmp_ / "odd.ac3", std::string(4000, '\x0b'));
  auto form = Form({tagged, wav, tmp_ / "odd.ac3"});
  auto* tags = form->findChild<QTableWidget*>("TagsGrid");
  const auto value = [&](const QString& name) {
    for (int row = 0; row < tags->rowCount(); ++row)
      if (tags->item(row, 0)->text() == name) return tags->item(row, 1)->text();
    return QString("(none)");
  };
  EXPECT_EQ(tags->rowCount(), 7);  // the seven names at start
  Select(*form, 0);
  EXPECT_EQ(value("Artist"), "The Band");
  EXPECT_EQ(value("Title"), "Song");
  form->Preview().CopyTags();
  Select(*form, 1);  // no tags: the names stay, the values go
  EXPECT_EQ(value("Artist"), "");
  EXPECT_EQ(value("Title"), "");
  form->Preview().PasteTags();
  EXPECT_EQ(value("Artist"), "The Band");
  tags->item(0, 1)->setText("Another Band");  // an edit: Save File is enabled
  QAction* save = nullptr;
  for (QAction* a : form->actions())
    if (a->text() == "Save File") save = a;
  ASSERT_NE(save, nullptr);
  EXPECT_TRUE(save->isEnabled());
  form->Preview().SaveTags();
  audio::TTagReader reader;
  const auto written = reader.ReadAll(wav);
  EXPECT_NE(std::find(written.begin(), written.end(),
                      std::pair<std::string, std::string>{"Artist", "Another Band"}),
            written.end());
  // The record now describes the saved file: a second save goes ahead.
  tags->item(0, 1)->setText("Third Band");
  form->Preview().SaveTags();
  EXPECT_TRUE(Status(*form).startsWith("The tags were saved into ")) << Status(*form).toStdString();
  // A file another program changed since the scan is left alone, and the user is told.
  fs::last_write_time(wav, fs::last_write_time(wav) + std::chrono::hours(1));
  const std::string before = test::ReadFile(wav);
  tags->item(0, 1)->setText("Fourth Band");
  form->Preview().SaveTags();
  ASSERT_FALSE(test::RecordedBoxes().Texts().empty());
  EXPECT_TRUE(test::RecordedBoxes().Texts().back().startsWith(
      "The tags were not saved: It changed since the scan"))
      << test::RecordedBoxes().Texts().back().toStdString();
  EXPECT_EQ(test::ReadFile(wav), before);
  fs::last_write_time(wav, fs::last_write_time(wav) - std::chrono::hours(1));
  // Selecting another row discards what was not saved and disables Save File.
  Select(*form, 0);
  EXPECT_FALSE(save->isEnabled());

  // A format without tags: a clear error, and the file as it was.
  Select(*form, 2);
  form->Preview().PasteTags();
  form->Preview().SaveTags();
  ASSERT_FALSE(test::RecordedBoxes().Texts().empty());
  EXPECT_EQ(test::RecordedBoxes().Texts().back(),
            "The tags could not be saved: This file format cannot hold tags.");
  EXPECT_EQ(Status(*form), "The tags were not saved into odd.ac3.");  // not the last save's word
  EXPECT_EQ(test::ReadFile(tmp_ / "odd.ac3"), std::string(4000, '\x0b'));
  for (const auto& entry : fs::directory_iterator(tmp_.Path()))
    EXPECT_EQ(entry.path().filename().string().find(".sv-tmp-"), std::string::npos);
}

// The Preview tab's spectrograms and the true quality measured after the results are shown: a
// recording of our own and a FLAC made from an MP3 of it are measured in the background (the
// grid's Quality column shows the verdicts), two of one group are pictured one above the other,
// a file that cannot be decoded says so, and the qualities found are kept in the cache.
TEST_F(PreviewTest, SpectrogramsAndQualitiesMeasuredAfterTheScan) {
  const std::string genuine = tmp_ / "genuine.wav", mp3 = tmp_ / "x.mp3",
                    lossy = tmp_ / "from mp3.flac", bad = tmp_ / "bad.wav";
  test::WriteRecording(genuine, 21, 33);
  ASSERT_TRUE(test::RunTool({"lame", "--quiet", "-b", "128", genuine, mp3}));
  ASSERT_TRUE(test::RunTool({"ffmpeg", "-v", "error", "-y", "-i", mp3, "-ar", "44100", lossy}));
  test::WriteFile(bad, std::string(50000, 'z'));
  // A cache holding the two good files, from before qualities were measured.
  const std::string index = tmp_ / "caches/Old.idx";
  {
    TStorage cache;
    cache.Open(index);
    for (const std::string& path : {genuine, lossy}) {
      TFileRecord r(path, true);
      ASSERT_TRUE(ReadFileStamp(path, r.FileSize, r.FileDate));
      r.FingerPrint->Length = 900;
      ASSERT_TRUE(cache.Store(r));
    }
    cache.Save();
  }
  auto form = Form({genuine, lossy, bad});
  auto& panel = *form->findChild<TQualityPanel*>();
  // The form queued its rows when they were filled; kept in our cache instead of its own.
  panel.MeasureMissing({form->Results().Model().RecordAt(0), form->Results().Model().RecordAt(1)},
                       index);
  ASSERT_TRUE(panel.WaitIdle(60000));
  TDupGridModel& model = form->Results().Model();
  const auto quality = [&](int row) {
    return model.data(model.index(row, rcQuality)).toString().toStdString();
  };
  EXPECT_NE(quality(0).find("genuine"), std::string::npos) << quality(0);
  EXPECT_NE(quality(1).find("lossy origin"), std::string::npos) << quality(1);
  EXPECT_EQ(quality(2), "");
  // Kept in the cache, read back by the next scan.
  ASSERT_TRUE(test::WaitFor([&] {
    TStorage cache;
    cache.Open(index);
    const TCacheEntry* e = cache.Lookup(lossy);
    return e != nullptr &&
           cache.RecordFor(lossy, *e)->Quality.Verdict == TQualityVerdict::LossyOrigin;
  }));

  // Two of one group: one above the other.
  panel.ShowRecords({model.RecordAt(0), model.RecordAt(1)});
  ASSERT_TRUE(panel.WaitIdle(60000));
  EXPECT_TRUE(panel.View(0).HasPicture() && panel.View(1).HasPicture());
  EXPECT_FALSE(panel.View(1).isHidden());
  EXPECT_TRUE(panel.View(0).Title().startsWith("genuine.wav"))
      << panel.View(0).Title().toStdString();
  EXPECT_TRUE(panel.View(1).Title().contains("lossy origin"))
      << panel.View(1).Title().toStdString();
  panel.ShowRecords({model.RecordAt(2)});
  ASSERT_TRUE(panel.WaitIdle(60000));
  EXPECT_TRUE(panel.View(1).isHidden());
  EXPECT_TRUE(panel.View(0).Text().startsWith("This file cannot be decoded"))
      << panel.View(0).Text().toStdString();
  // The results going away leave nothing of them on the panel.
  form->Results().Model().Clear();
  EXPECT_FALSE(panel.View(0).HasPicture());
}

TEST(TimeTexts, MinutesAndSeconds) {
  EXPECT_EQ(TimeText("Total Time:", 185), "Total Time: 3:05");
  EXPECT_EQ(TimeText("Position:", 59), "Position: 0:59");
  EXPECT_EQ(TimeText("Position:", 600), "Position: 10:00");
}

}  // namespace
}  // namespace sonvera::ui
