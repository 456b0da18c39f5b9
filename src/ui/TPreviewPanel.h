#pragma once

#include <QWidget>

#include <functional>

#include "audio/TTagClipboard.h"

#include "audio/TTagReader.h"

class QAction;
class QBoxLayout;
class QCheckBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;
class QTableWidget;
class QTabWidget;

namespace sonvera {
class TSettings;
class TFileRecord;
}  // namespace sonvera

namespace sonvera::ui {

class TPreviewPlayer;
class TSimpleTimer;

// The "Preview" tab: the player of one file of the results (buttons, position track and times,
// volume, carry-over), polled by its position timer, and the tag panel with "Copy Tags",
// "Paste Tags" and "Save File". The results tell it which file is selected; it tells the
// window what to show in the status bar.
class TPreviewPanel : public QWidget {
  Q_OBJECT

 public:
  explicit TPreviewPanel(TSettings& settings, QWidget* parent = nullptr);

  // Where the file of the grid's current row (nullptr: none) and whether any row is selected
  // are asked for.
  void SetSelection(std::function<TFileRecord*()> current, std::function<bool()> anySelected);
  // Another row became current: its tags show, and the player follows it or stops.
  void RecordSelected(TFileRecord* record);
  void Play(TFileRecord* record);
  void PlayButtonClick();
  void Stop();
  void PositionTimerTick();
  void CopyTags();
  void PasteTags();
  void SaveTags();
  void ClearTagValues();

  TPreviewPlayer& Player() { return *player_; }
  // Places another box of the tab between the player and the tags.
  void AddBox(QGroupBox* box);
  // True while the panel is too narrow for its boxes side by side: the player's buttons take
  // two rows, and the other boxes share a place as tabs ("PreviewSideTabs").
  bool Compact() const { return compact_; }
  // The tag actions, for the grid's menu too.
  QList<QAction*> TagActions() const;

 signals:
  void StatusText(const QString& text);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* CreatePlayerBox();
  QGroupBox* CreateTagsBox();
  void SetPlayerButtons(bool playing);
  void ShowPosition(int seconds);
  void ShowTags(const std::vector<std::pair<std::string, std::string>>& tags);
  void SetCompact(bool compact);

  TSettings& settings_;
  audio::TTagReader tagReader_;
  QWidget* playerBox_ = nullptr;
  QGroupBox* tagsBox_ = nullptr;
  QGroupBox* extraBox_ = nullptr;
  QTabWidget* sideTabs_ = nullptr;
  QGridLayout* playerButtons_ = nullptr;
  QBoxLayout* tagsLayout_ = nullptr;
  QBoxLayout* tagButtons_ = nullptr;
  bool compact_ = false;
  int wideWidth_ = 0;  // the least width for the boxes side by side
  TPreviewPlayer* player_ = nullptr;
  TSimpleTimer* positionTimer_ = nullptr;
  std::function<TFileRecord*()> current_ = [] { return nullptr; };
  std::function<bool()> anySelected_ = [] { return false; };
  QPushButton* playButton_ = nullptr;
  QPushButton* pauseButton_ = nullptr;
  QPushButton* stopButton_ = nullptr;
  QPushButton* rewindButton_ = nullptr;
  QPushButton* forwardButton_ = nullptr;
  QSlider* posTrackBar_ = nullptr;
  QSlider* volTrackBar_ = nullptr;
  QLabel* posLabel_ = nullptr;
  QLabel* totalLabel_ = nullptr;
  QCheckBox* contPlayback_ = nullptr;
  bool seekDragging_ = false;
  QTableWidget* tagsGrid_ = nullptr;
  audio::TTagClipboard clipboard_;
  bool tagsRead_ = false;  // the last read found tags
  QAction* actionCopyTags_ = nullptr;
  QAction* actionPasteTags_ = nullptr;
  QAction* actionSaveTags_ = nullptr;
};

}  // namespace sonvera::ui
