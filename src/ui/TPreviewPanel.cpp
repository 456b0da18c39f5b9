/*
 * Builds the preview pane: a player box with transport buttons, a position track and a volume
 * slider, a tag table with copy, paste and save actions, and an extra box that can be added later.
 * The owner supplies the selection through SetSelection and reports each change through
 * RecordSelected. RecordSelected loads the record's tags and either moves the player to the new
 * file or stops it. Play, Stop and the half-second position timer keep the buttons, the track and
 * the labels in step with the player. Volume and the continue-playback choice go into the settings
 * as soon as they change. Once an extra box is present, resizeEvent moves the extra and tag boxes
 * into tabs whenever the width drops below what the side-by-side layout needs.
 */
#include "ui/TPreviewPanel.h"

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProxyStyle>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "audio/TAudioStream.h"
#include "audio/TTagReader.h"
#include "persist/TSettings.h"
#include "store/TFileRecord.h"
#include "ui/MessageBoxes.h"
#include "ui/PathText.h"
#include "ui/TPreviewPlayer.h"
#include "ui/TSimpleTimer.h"
#include "ui/TimeText.h"

namespace sonvera::ui {
namespace {

constexpr const char* kCannotPlay =
    "Cannot play file. Either the file is corrupt or the decoder library not found.";

// The style of a position track: the left button sets the position where it is pressed.
class TClickToPositionStyle : public QProxyStyle {
 public:
  // Both the left and middle buttons jump to the clicked spot; every other hint is answered by the
  // base style.
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returned) const override {
    if (hint == QStyle::SH_Slider_AbsoluteSetButtons) return Qt::LeftButton | Qt::MiddleButton;
    return QProxyStyle::styleHint(hint, option, widget, returned);
  }
};

}  // namespace

// SetCompact(false) runs once here to put the player buttons in one row. No extra box exists yet,
// so it stops before moving any box. The tag actions stay disabled until RecordSelected gets a
// record.
TPreviewPanel::TPreviewPanel(TSettings& settings, QWidget* parent)
    : QWidget(parent), settings_(settings) {
  player_ = new TPreviewPlayer(MakeAudioOutput(), this);
  positionTimer_ = new TSimpleTimer(
      500, [this](TSimpleTimer&) { PositionTimerTick(); }, this);
  actionCopyTags_ = new QAction("Copy Tags", this);
  actionCopyTags_->setShortcut(QKeySequence("Ctrl+Shift+C"));
  actionPasteTags_ = new QAction("Paste Tags", this);
  actionPasteTags_->setShortcut(QKeySequence("Ctrl+Shift+V"));
  actionSaveTags_ = new QAction("Save File", this);
  actionSaveTags_->setShortcut(QKeySequence("Ctrl+Shift+W"));
  for (QAction* a : TagActions()) a->setEnabled(false);
  connect(actionCopyTags_, &QAction::triggered, this, &TPreviewPanel::CopyTags);
  connect(actionPasteTags_, &QAction::triggered, this, &TPreviewPanel::PasteTags);
  connect(actionSaveTags_, &QAction::triggered, this, &TPreviewPanel::SaveTags);

  auto* layout = new QHBoxLayout(this);
  layout->addWidget(playerBox_ = CreatePlayerBox(), 1);
  layout->addWidget(tagsBox_ = CreateTagsBox(), 1);
  sideTabs_ = new QTabWidget;
  sideTabs_->setObjectName("PreviewSideTabs");
  sideTabs_->hide();
  layout->addWidget(sideTabs_, 1);
  SetCompact(false);

  // The setting stores the attenuation (0: full volume); the slider shows the loudness.
  if (settings_.Volume >= 0 && settings_.Volume <= 100)
    volTrackBar_->setValue(100 - settings_.Volume);
  contPlayback_->setChecked(settings_.ContPlayback);
  connect(contPlayback_, &QCheckBox::toggled, this,
          [this](bool on) { settings_.ContPlayback = on; });
  // For example, a loudness of 70 sets the player to 0.7 and stores 30. While nothing plays only
  // the setting changes, and Play applies the slider when it starts. A stored volume outside 0 to
  // 100 leaves the slider at full loudness.
  connect(volTrackBar_, &QSlider::valueChanged, this, [this](int loudness) {
    if (player_->Playing()) player_->SetVolume(float(loudness) / 100.0f);
    settings_.Volume = 100 - loudness;
  });
}

QList<QAction*> TPreviewPanel::TagActions() const {
  return {actionCopyTags_, actionPasteTags_, actionSaveTags_};
}

QWidget* TPreviewPanel::CreatePlayerBox() {
  auto* playerBox = new QGroupBox(" Player ");
  auto* playerLayout = new QGridLayout(playerBox);
  const auto button = [&](const char* caption, const char* name) {
    auto* b = new QPushButton(caption);
    b->setObjectName(name);
    b->setEnabled(false);  // all start disabled
    return b;
  };
  playButton_ = button("Play", "PlayButton");
  pauseButton_ = button("Pause", "PauseButton");
  stopButton_ = button("Stop", "StopButton");
  rewindButton_ = button("Rewind", "RewindButton");
  forwardButton_ = button("Forward", "ForwardButton");
  // The buttons are placed into this grid by SetCompact, not here, so their arrangement can change
  // with the width.
  playerButtons_ = new QGridLayout;
  playerLayout->addLayout(playerButtons_, 0, 0, 1, 2);
  posTrackBar_ = new QSlider(Qt::Horizontal);
  posTrackBar_->setObjectName("PosTrackBar");
  posTrackBar_->setAccessibleName("Position");
  posTrackBar_->setEnabled(false);
  posTrackBar_->setTickPosition(QSlider::TicksBelow);
  // A click into the track puts the handle there (as a drag would) instead of stepping a page:
  // the release then seeks, as after a drag.
  auto* trackStyle = new TClickToPositionStyle;
  trackStyle->setParent(posTrackBar_);
  posTrackBar_->setStyle(trackStyle);
  playerLayout->addWidget(posTrackBar_, 1, 0, 1, 2);
  // Without a file the captions stay, so the player keeps its shape between files.
  posLabel_ = new QLabel("Position:");
  posLabel_->setObjectName("PosLabel");
  totalLabel_ = new QLabel("Total Time:");
  totalLabel_->setObjectName("TotalLabel");
  playerLayout->addWidget(posLabel_, 2, 0);
  playerLayout->addWidget(totalLabel_, 2, 1, Qt::AlignRight);
  contPlayback_ = new QCheckBox("Continue playback from the same position");
  contPlayback_->setObjectName("ContPlayback");
  playerLayout->addWidget(contPlayback_, 3, 0, 1, 2);
  volTrackBar_ = new QSlider(Qt::Vertical);
  volTrackBar_->setObjectName("VolTrackBar");
  volTrackBar_->setAccessibleName("Volume");
  volTrackBar_->setAccessibleDescription("Loudness in percent");
  volTrackBar_->setRange(0, 100);  // loudness: the filled part grows upwards with it
  volTrackBar_->setValue(100);
  volTrackBar_->setToolTip("Volume");
  auto* volLabel = new QLabel("Vol.");
  volLabel->setBuddy(volTrackBar_);
  playerLayout->addWidget(volLabel, 0, 2, Qt::AlignHCenter);
  playerLayout->addWidget(volTrackBar_, 1, 2, 3, 1, Qt::AlignHCenter);

  connect(playButton_, &QPushButton::clicked, this, &TPreviewPanel::PlayButtonClick);
  // Does nothing without a stream. While paused the position timer is off, so the track stays put;
  // resuming turns the timer back on and restores the status and the caption.
  connect(pauseButton_, &QPushButton::clicked, this, [this] {
    if (!player_->HasStream()) return;
    player_->PauseResume();
    if (player_->Paused()) {
      positionTimer_->SetEnabled(false);
      emit StatusText("Paused...");
      pauseButton_->setText("Resume");
    } else {
      emit StatusText("Playing: " + QFileInfo(player_->File()).fileName());
      pauseButton_->setText("Pause");
      positionTimer_->SetEnabled(true);
    }
  });
  connect(stopButton_, &QPushButton::clicked, this, &TPreviewPanel::Stop);
  // The position shows at once, also while paused (the timer that follows playback is off).
  connect(rewindButton_, &QPushButton::clicked, this, [this] {
    player_->Rewind();
    ShowPosition(int(std::lround(player_->Position())));
  });
  connect(forwardButton_, &QPushButton::clicked, this, [this] {
    player_->Forward();
    ShowPosition(int(std::lround(player_->Position())));
  });
  // A step by key (or a page step) seeks as a drag's release does.
  connect(posTrackBar_, &QAbstractSlider::actionTriggered, this, [this](int action) {
    // SliderMove comes from a drag, which seeks only on release, so it is skipped, as is any
    // action while the handle is down or without a stream.
    if (action == QAbstractSlider::SliderNoAction || action == QAbstractSlider::SliderMove ||
        posTrackBar_->isSliderDown() || !player_->HasStream())
      return;
    const int to = posTrackBar_->sliderPosition();  // the value follows after this signal
    player_->SeekTo(to);
    posLabel_->setText(TimeText("Position:", to));
  });
  // While seekDragging_ is set the timer leaves the handle alone, so the handle does not jump back
  // under the pointer.
  connect(posTrackBar_, &QSlider::sliderPressed, this, [this] { seekDragging_ = true; });
  connect(posTrackBar_, &QSlider::sliderReleased, this, [this] {
    player_->SeekTo(posTrackBar_->value());
    posLabel_->setText(TimeText("Position:", posTrackBar_->value()));
    seekDragging_ = false;
  });
  // During a drag only the label follows; the player keeps its position until the release.
  connect(posTrackBar_, &QSlider::sliderMoved, this,
          [this](int value) { posLabel_->setText(TimeText("Position:", value)); });
  return playerBox;
}

// The seven common names are shown with empty values so the table has rows to measure. Its minimum
// height is the header plus seven rows plus the frame, and the tool buttons for the tag actions go
// beside it.
QGroupBox* TPreviewPanel::CreateTagsBox() {
  auto* tagsBox = new QGroupBox(" Tags ");
  auto* tagsLayout = tagsLayout_ = new QBoxLayout(QBoxLayout::LeftToRight, tagsBox);
  tagsGrid_ = new QTableWidget(0, 2);
  tagsGrid_->setTabKeyNavigation(false);
  tagsGrid_->setObjectName("TagsGrid");
  tagsGrid_->setAccessibleName("Tags");
  tagsGrid_->setHorizontalHeaderLabels({"Tag", "Value"});
  tagsGrid_->verticalHeader()->hide();
  tagsGrid_->horizontalHeader()->setSectionsMovable(false);
  tagsGrid_->horizontalHeader()->setStretchLastSection(true);
  tagsGrid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // values fit the width
  tagsGrid_->setColumnWidth(0, 90);
  tagsGrid_->verticalHeader()->setDefaultSectionSize(tagsGrid_->fontMetrics().height() + 6);
  constexpr int kCommonTags = 7;  // shown whole: the pane is at least as tall as they need
  ShowTags({{"Artist", ""},
            {"Album", ""},
            {"Year", ""},
            {"Genre", ""},
            {"Title", ""},
            {"Track", ""},
            {"Comment", ""}});
  // Filling the grid blocks its signals, so a change reported here is the user's edit.
  connect(tagsGrid_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (item->column() == 1) actionSaveTags_->setEnabled(true);
  });
  tagsGrid_->setMinimumHeight(tagsGrid_->horizontalHeader()->sizeHint().height() +
                              kCommonTags * tagsGrid_->rowHeight(0) + 2 * tagsGrid_->frameWidth());
  tagsLayout->addWidget(tagsGrid_, 1);
  auto* tagButtons = tagButtons_ = new QBoxLayout(QBoxLayout::TopToBottom);
  for (QAction* action : TagActions()) {
    auto* b = new QToolButton;
    b->setDefaultAction(action);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    tagButtons->addWidget(b);
  }
  tagButtons->addStretch();
  tagsLayout->addLayout(tagButtons);
  return tagsBox;
}

// Must be called before any button or save runs, since PlayButtonClick, SetPlayerButtons and
// SaveTags call current_ and anySelected_ directly.
void TPreviewPanel::SetSelection(std::function<TFileRecord*()> current,
                                 std::function<bool()> anySelected) {
  current_ = std::move(current);
  anySelected_ = std::move(anySelected);
}

// Play is enabled only when nothing plays and something is selected, and the other four buttons
// follow playing. The pause caption is reset because a stop or a new play ends any pause.
void TPreviewPanel::SetPlayerButtons(bool playing) {
  playButton_->setEnabled(!playing && anySelected_());
  for (QPushButton* b : {stopButton_, pauseButton_, rewindButton_, forwardButton_})
    b->setEnabled(playing);
  pauseButton_->setText("Pause");
}

// The label reads the value back from the track, so a position past the range shows the range's
// end.
void TPreviewPanel::ShowPosition(int seconds) {
  posTrackBar_->setValue(seconds);
  posLabel_->setText(TimeText("Position:", posTrackBar_->value()));
}

// A null record stops the player. With continue playback on and a stream open, the new file starts
// at the old position; otherwise it starts at 0. When the start fails only the status changes, and
// the controls keep their state.
void TPreviewPanel::Play(TFileRecord* record) {
  if (record == nullptr) {
    Stop();
    return;
  }
  const double carry = settings_.ContPlayback && player_->HasStream() ? player_->Position() : 0;
  const QString path = PathToQString(record->FullPath());
  if (!player_->Play(path, carry)) {
    emit StatusText(kCannotPlay);
    return;
  }
  player_->SetVolume(float(volTrackBar_->value()) / 100.0f);
  emit StatusText("Playing: " + QString::fromStdString(record->FileName));
  SetPlayerButtons(true);
  const int length = int(player_->Length());
  posTrackBar_->setRange(0, length);
  // About 50 ticks over the file: 240 s gives one tick every 4 s, and anything under 100 s gets
  // one tick per second.
  posTrackBar_->setTickInterval(std::max(1, length / 50));
  posTrackBar_->setValue(int(player_->Position()));
  totalLabel_->setText(TimeText("Total Time:", length));
  positionTimer_->SetEnabled(true);
  posTrackBar_->setEnabled(true);
}

void TPreviewPanel::PlayButtonClick() {
  if (!anySelected_()) {
    Stop();
    return;
  }
  Play(current_());
}

// Can run with nothing playing: it still resets the track, labels and buttons. The status is
// cleared only when a stream was open, so a message such as the cannot-play text stays.
void TPreviewPanel::Stop() {
  positionTimer_->SetEnabled(false);
  posTrackBar_->setEnabled(false);
  const bool wasPlaying = player_->HasStream();
  player_->Stop();
  seekDragging_ = false;
  posTrackBar_->setValue(0);
  if (wasPlaying) emit StatusText("");
  SetPlayerButtons(false);
  totalLabel_->setText("Total Time:");
  posLabel_->setText("Position:");
}

// Skips ticks while a drag is under way. Once the player reports the end, the pane resets through
// Stop.
void TPreviewPanel::PositionTimerTick() {
  if (!player_->HasStream() || seekDragging_) return;
  ShowPosition(int(std::lround(player_->Position())));
  if (player_->Ended()) Stop();
}

// Inserts the box at index 1, between the player and the tag box, and remembers it; only from then
// on can resizeEvent switch to the compact layout.
void TPreviewPanel::AddBox(QGroupBox* box) {
  static_cast<QHBoxLayout*>(layout())->insertWidget(1, box, 1);
  extraBox_ = box;
}

void TPreviewPanel::SetCompact(bool compact) {
  compact_ = compact;
  // Play, Pause, Stop over Rewind, Forward where room is short; one row otherwise.
  QPushButton* const order[] = {playButton_, pauseButton_, stopButton_, rewindButton_,
                                forwardButton_};
  for (int i = 0; i < 5; ++i) {
    playerButtons_->removeWidget(order[i]);
    // In compact mode, index i goes to row i / 3, column i % 3, so Play, Pause and Stop fill row 0
    // and Rewind and Forward fill row 1. Otherwise all five sit in row 0, column i.
    playerButtons_->addWidget(order[i], compact ? i / 3 : 0, compact ? i % 3 : i);
  }
  // The tag buttons go below the table, which keeps the width for the values.
  tagsLayout_->setDirection(compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
  tagButtons_->setDirection(compact ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  // Without an extra box only the buttons and the tag layout change.
  if (extraBox_ == nullptr) return;
  auto* row = static_cast<QHBoxLayout*>(layout());
  if (compact) {
    // The tab names the box: its own caption would say it twice.
    for (QGroupBox* box : {extraBox_, tagsBox_}) {
      row->removeWidget(box);
      sideTabs_->addTab(box, box->title().trimmed());
      // The title is kept in a property so the wide layout can put it back after it is cleared
      // here.
      box->setProperty("caption", box->title());
      box->setTitle("");
      box->setFlat(true);
    }
    sideTabs_->show();
  } else {
    sideTabs_->clear();  // the pages are not deleted: they go back beside the player
    sideTabs_->hide();
    // Index 0 is the extra box and index 1 the tag box. They are inserted at positions 1 and 2,
    // which gives the order player, extra, tags again, and show makes them visible after being tab
    // pages.
    for (int i = 0; i < 2; ++i) {
      QGroupBox* box = i == 0 ? extraBox_ : tagsBox_;
      box->setTitle(box->property("caption").toString());
      box->setFlat(false);
      row->insertWidget(1 + i, box, 1);
      box->show();
    }
  }
}

// wideWidth_ is measured only in the wide layout, where the boxes carry their titles, and is kept
// while compact. The layout flips when the width crosses it. For example, minimum widths of 300,
// 250 and 200 with spacing 6 and margins of 9 on each side give 780, so a width of 770 goes
// compact.
void TPreviewPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (extraBox_ == nullptr) return;
  // Side by side only where every box keeps the room its texts need.
  if (!compact_) {
    const QMargins margins = layout()->contentsMargins();
    wideWidth_ = playerBox_->minimumSizeHint().width() + tagsBox_->minimumSizeHint().width() +
                 extraBox_->minimumSizeHint().width() + 2 * layout()->spacing() + margins.left() +
                 margins.right();
  }
  if ((width() < wideWidth_) != compact_) SetCompact(width() < wideWidth_);
}

// Copy and paste follow whether there is a record, and save waits for an edit or a paste.
// Reselecting the file that is playing leaves the grid and the player untouched. Otherwise the
// values are cleared first, so a file without tags shows the names with empty values rather than
// the previous file's values.
void TPreviewPanel::RecordSelected(TFileRecord* record) {
  actionCopyTags_->setEnabled(record != nullptr);
  actionPasteTags_->setEnabled(record != nullptr);
  actionSaveTags_->setEnabled(false);
  if (record == nullptr) return;
  const QString path = PathToQString(record->FullPath());
  if (player_->HasStream() && player_->File() == path) return;  // the one playing
  ClearTagValues();
  // A playing stream either moves to the new record, carrying its position through Play, or stops.
  if (player_->HasStream()) {
    if (settings_.ContPlayback)
      Play(record);
    else
      Stop();
  }
  // With nothing playing, the file is only probed so that the user is warned early that it cannot
  // play. The Play button is enabled either way.
  if (!player_->HasStream()) {
    audio::TAudioError error{};
    if (!audio::TAudioStream::Open(record->FullPath(), audio::kFlagsPlayProbe, error))
      emit StatusText(kCannotPlay);
    playButton_->setEnabled(true);
  }
  // The file's tags, or the names kept with empty values when it has none.
  const audio::TTagReader::TTagList tags = tagReader_.ReadAll(record->FullPath());
  // tagsRead_ gates CopyTags, so a file without tags cannot be copied as empty names.
  tagsRead_ = !tags.empty();
  if (tagsRead_) ShowTags(tags);
}

// Replaces every row; signals are blocked so that filling never enables save. Names are read-only,
// and values stay editable.
void TPreviewPanel::ShowTags(const std::vector<std::pair<std::string, std::string>>& tags) {
  const QSignalBlocker block(tagsGrid_);
  tagsGrid_->setRowCount(0);
  for (const auto& [name, value] : tags) {
    const int row = tagsGrid_->rowCount();
    tagsGrid_->insertRow(row);
    auto* item = new QTableWidgetItem(QString::fromStdString(name));
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    tagsGrid_->setItem(row, 0, item);
    tagsGrid_->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(value)));
  }
}

// Keeps the names and puts an empty item into each value cell, with signals blocked.
void TPreviewPanel::ClearTagValues() {
  const QSignalBlocker block(tagsGrid_);
  for (int row = 0; row < tagsGrid_->rowCount(); ++row)
    tagsGrid_->setItem(row, 1, new QTableWidgetItem);
}

// Copies the table as shown, edits included, and takes a missing value item as an empty string.
// Does nothing when the record had no tags.
void TPreviewPanel::CopyTags() {
  if (!tagsRead_) return;
  audio::TTagReader::TTagList shown;
  for (int row = 0; row < tagsGrid_->rowCount(); ++row) {
    const QTableWidgetItem* value = tagsGrid_->item(row, 1);
    shown.emplace_back(tagsGrid_->item(row, 0)->text().toStdString(),
                       value != nullptr ? value->text().toStdString() : "");
  }
  clipboard_.Copy(shown);
}

// The grid is filled with signals blocked, so save is enabled here explicitly. Whatever the
// clipboard holds replaces the rows.
void TPreviewPanel::PasteTags() {
  ShowTags(clipboard_.Paste());
  actionSaveTags_->setEnabled(true);
}

// Only rows with a non-empty value are written. A non-empty reason from ChangedSinceScan aborts
// before the file is touched and appears in the error box.
void TPreviewPanel::SaveTags() {
  TFileRecord* record = current_();
  if (record == nullptr) return;
  audio::TTagReader::TTagList tags;
  for (int row = 0; row < tagsGrid_->rowCount(); ++row) {
    const QTableWidgetItem* value = tagsGrid_->item(row, 1);
    if (value == nullptr || value->text().isEmpty()) continue;
    tags.emplace_back(tagsGrid_->item(row, 0)->text().toStdString(), value->text().toStdString());
  }
  if (const std::string why = ChangedSinceScan(*record); !why.empty()) {
    emit StatusText("The tags were not saved into " + QString::fromStdString(record->FileName) +
                    ".");
    ErrorBox(QString::fromStdString("The tags were not saved: " + why), window());
    return;
  }
  // Writing a file that plays would change it under the player.
  if (player_->File() == PathToQString(record->FullPath())) Stop();
  try {
    tagReader_.Write(record->FullPath(), tags);
    // The file the results describe is now the one with the new tags.
    ReadFileStamp(record->FullPath(), record->FileSize, record->FileDate, &record->FileId);
    emit StatusText("The tags were saved into " + QString::fromStdString(record->FileName) + ".");
  } catch (const std::exception& e) {
    // The status never keeps an earlier save's word.
    emit StatusText("The tags were not saved into " + QString::fromStdString(record->FileName) +
                    ".");
    ErrorBox(QString::fromStdString("The tags could not be saved: " + std::string(e.what())),
             window());
  }
}

}  // namespace sonvera::ui
