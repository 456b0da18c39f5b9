/*
 * Builds the Options dialog's four pages from the settings and writes them back on OK. Each page
 * creator copies the current value of each setting into a widget and keeps that widget in a
 * member. Check boxes made through AddBox are also recorded with a pointer to their setting's
 * member. accept then reads every kept widget back, makes sure at least one file type is selected,
 * and merges the column boxes into the stored column masks so that bits without a box keep their
 * value. It saves the settings before closing. The constructor must have run every page creator
 * before accept can run, since accept reads the widgets they create.
 */
#include "ui/TOptionsForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/PathParts.h"
#include "persist/TSettings.h"
#include "results/ResultColumns.h"
#include "ui/ListBoxes.h"
#include "ui/MessageBoxes.h"
#include "ui/THelpWindow.h"
#include "ui/WindowParts.h"

namespace sonvera::ui {
namespace {

// The file-type list: its text and the file-type flag of each item, in list order.
constexpr std::pair<const char*, TImageType> kFileTypes[] = {
    {"AAC Files (*.aac; *.mp4; *.m4a; *.m4p; *.m4r)", itAAC},
    {"AC3 Files (*.ac3)", itAC3},
    {"AIFF Files (*.aif; *.aiff; *.aifc)", itAIFF},
    {"Audiobook Files (*.m4b)", itM4B},
    {"Core Audio Files (*.caf)", itCAF},
    {"DSD Files (*.dsf; *.dff)", itDSD},
    {"Monkey's Audio APE Files (*.ape)", itAPE},
    {"FLAC Files (*.flac)", itFLAC},
    {"Matroska Audio Files (*.mka)", itMKA},
    {"MP3 Files (*.mp3; *.mp2; *.mp1; *.mpa)", itMP3},
    {"Musepack Files (*.mpc)", itMPC},
    {"OGG Files (*.ogg; *.oga)", itOGG},
    {"Opus Files (*.opus)", itOPUS},
    {"Speex Files (*.spx)", itSPX},
    {"True Audio Files (*.tta)", itTTA},
    {"WAV Files (*.wav)", itWAV},
    {"Wave64 Files (*.w64)", itW64},
    {"WavPack Files (*.wv)", itWV},
    {"WebM Audio Files (*.webm)", itWEBM},
    {"Windows Media Audio Files (*.wma)", itWMA},
};
// Index of the MP3 row in kFileTypes, counted from zero. accept checks this list row when no type
// is selected, so it has to match the row's place in the table.
constexpr int kMp3Item = 9;

// The column boxes stand for bits 1 to 11 of "Columns" and "ColumnsAutoSize".
constexpr const char* kColumnNames[] = {"FileName",   "Folder",        "Duration", "Bitrate",
                                        "SampleRate", "BitResolution", "FileSize", "DateTime",
                                        "Similarity", "Group",         "Quality"};
// Keeps the names in step with the columns: there is one name per column except the first, which
// has no box, and a column added without a name stops the build.
static_assert(std::size(kColumnNames) == rcColumnCount - 1);

}  // namespace

// Pages are added in a fixed tab order, and each creator fills its widgets from settings_ at this
// moment. OK goes through the overridden accept, which stores the values; Cancel only closes.
TOptionsForm::TOptionsForm(TSettings& settings, platform::TRegistry& registry, QWidget* parent)
    : QDialog(parent), settings_(settings) {
  setObjectName("OptionsForm");
  setWindowTitle("Options");
  AddHelpKey(*this, kHelpOptions);
  auto* layout = new QVBoxLayout(this);
  auto* pages = new QTabWidget;
  pages->setObjectName("PageControl");
  pages->addTab(CreateGeneralPage(), "General");
  pages->addTab(CreateFileTypesPage(), "File Formats");
  pages->addTab(CreateColumnsPage(), "Columns");
  pages->addTab(CreatePlaylistsPage(registry), "Playlists");
  layout->addWidget(pages);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

QWidget* TOptionsForm::CreateGeneralPage() {
  auto* page = new QWidget;
  auto* pageLayout = new QVBoxLayout(page);
  auto* group = new QGroupBox(" Program ");
  auto* layout = new QVBoxLayout(group);
  // Short alias for AddBox that keeps the list below readable. Every box made through it is
  // recorded in boxes_ and written back by accept.
  const auto box = [this](const char* name, const char* caption, bool TSettings::*setting) {
    return AddBox(name, caption, setting);
  };
  layout->addWidget(box("MinimizeToTray", "Minimize to system tray", &TSettings::MinimizeToTray));
  layout->addWidget(
      box("LoadLastProject", "Load last project on program startup", &TSettings::LoadLastProject));
  layout->addWidget(box("ShowUserCheckedColor", "Show user checked files in different color",
                        &TSettings::ShowUserCheckedColor));
  layout->addWidget(box("ShowUserCheckedBold", "Show user checked files in bold font",
                        &TSettings::ShowUserCheckedBold));
  layout->addWidget(box("EnableLog", "Enable logging", &TSettings::EnableLog));
  auto* diffRow = new QHBoxLayout;
  // Made through AddBox like the others, so accept stores its checked state, while the seconds
  // beside it are stored separately into NotDuplicateDiff.
  QCheckBox* notDuplicate =
      box("NotDuplicateEnabled", "Files are not duplicates if their play time differ more than",
          &TSettings::NotDuplicateEnabled);
  notDuplicateDiff_ = new QSpinBox;
  notDuplicateDiff_->setObjectName("NotDuplicateDiff");
  notDuplicateDiff_->setAccessibleName("Play time difference in seconds");
  // The range is 0 to 9999 seconds, and a stored value outside it is clamped by the spin box when
  // it is set on the next line.
  notDuplicateDiff_->setRange(0, 9999);
  notDuplicateDiff_->setValue(settings_.NotDuplicateDiff);
  diffRow->addWidget(notDuplicate);
  diffRow->addWidget(notDuplicateDiff_);
  diffRow->addWidget(new QLabel("secs"));
  diffRow->addStretch();
  layout->addLayout(diffRow);
  layout->addWidget(box("TolerantMatch",
                        "Also match copies whose sound starts up to 2 s later (slower scan)",
                        &TSettings::TolerantMatch));
  layout->addWidget(
      box("ShortFiles", "Also compare files shorter than 30 s", &TSettings::ShortFiles));
  layout->addWidget(box("MeasureTrueQuality",
                        "Measure the true quality of files (bandwidth, origin, bits used)",
                        &TSettings::MeasureTrueQuality));
  layout->addWidget(box("RemoveSingleFileGroups",
                        "Remove from list groups containing single file after delete/move",
                        &TSettings::RemoveSingleFileGroups));
  layout->addWidget(box("DelWholeGroupWarning",
                        "Show warning if all files in a group are marked upon delete/move",
                        &TSettings::ShowDelWholeGroupWarning));
  layout->addWidget(box("PreserveGroupOrder", "Preserve group integrity on sort",
                        &TSettings::PreserveGroupOrder));
  auto* form = new QFormLayout;
  priority_ = new QComboBox;
  priority_->setObjectName("PriorityComboBox");
  // Items are in index order, and the index itself is what Priority stores. A stored value of 6 or
  // more, past the last item, shows the third item instead.
  priority_->addItems({"Idle", "Lowest", "Lower", "Normal", "Higher", "Highest"});
  priority_->setCurrentIndex(settings_.Priority < priority_->count() ? settings_.Priority : 2);
  form->addRow("Process priority: ", priority_);
  // Shows the stored folder as it is; accept trims the text and stores it only when it is not
  // empty.
  cacheFolder_ = new QLineEdit(QString::fromStdString(settings_.CacheFolder));
  cacheFolder_->setObjectName("CacheFolder");
  cacheFolder_->setAccessibleName("Cache files folder");
  form->addRow("Cache files folder:", FolderField(cacheFolder_, "Select cache folder"));
  layout->addLayout(form);
  pageLayout->addWidget(group);
  pageLayout->addStretch();
  return page;
}

// Creates a box checked from the member the pointer names and records the pair in boxes_; the
// caller still places the box in a layout. accept writes each recorded box back through the same
// pointer, so any box made here is saved without further code.
QCheckBox* TOptionsForm::AddBox(const char* name, const char* caption, bool TSettings::*setting) {
  auto* b = new QCheckBox(caption);
  b->setObjectName(name);
  b->setChecked(settings_.*setting);
  boxes_.push_back({b, setting});
  return b;
}

QWidget* TOptionsForm::CreatePlaylistsPage(platform::TRegistry& registry) {
  auto* page = new QWidget;
  auto* pageLayout = new QVBoxLayout(page);
  // Made through AddBox, so this setting is written back together with the General page's boxes.
  QCheckBox* repoint = AddBox("RepointPlaylists",
                              "Re-point playlists that name files Perform or a rename takes away",
                              &TSettings::RepointPlaylists);
  pageLayout->addWidget(repoint);
  auto* group = new QGroupBox(" Playlist folders ");
  auto* layout = new QVBoxLayout(group);
  auto* note = new QLabel(
      "Playlists (.m3u, .m3u8, .pls, .xspf) in the scanned folders are always looked at. Add "
      "the folders where other playlists are kept:");
  note->setWordWrap(true);
  layout->addWidget(note);
  playlistFolders_ = new TFolderListBox(settings_, registry, "PlaylistFoldersListBox",
                                        "Playlist folders", Qt::CaseSensitive);
  playlistFolders_->SetFolders(settings_.PlaylistFolders);
  layout->addWidget(playlistFolders_);
  // The folder list is usable only while re-pointing is checked. The connection keeps that live as
  // the box is toggled, before anything is stored.
  group->setEnabled(repoint->isChecked());
  connect(repoint, &QCheckBox::toggled, group, &QWidget::setEnabled);
  pageLayout->addWidget(group);
  return page;
}

// One checkable item per kFileTypes row, in table order, so a list row's index is also its index
// into kFileTypes, which accept relies on.
QWidget* TOptionsForm::CreateFileTypesPage() {
  auto* page = new QWidget;
  auto* pageLayout = new QVBoxLayout(page);
  auto* group = new QGroupBox(" Search for file types ");
  auto* layout = new QVBoxLayout(group);
  fileTypes_ = new QListWidget;
  fileTypes_->setObjectName("FileTypesListBox");
  fileTypes_->setAccessibleName("Search for file types");
  for (const auto& [text, flag] : kFileTypes) {
    auto* item = new QListWidgetItem(text, fileTypes_);
    item->setCheckState(settings_.HasFileType(flag) ? Qt::Checked : Qt::Unchecked);
  }
  layout->addWidget(fileTypes_);
  pageLayout->addWidget(group);
  return page;
}

// Both groups come from one lambda. Box k stands for result column k + 1 and for bit k + 1 of the
// mask, since column 0 has no box. For example, a mask of 0x6 checks the first two boxes (FileName
// and Folder) and leaves the rest clear.
QWidget* TOptionsForm::CreateColumnsPage() {
  auto* page = new QWidget;
  auto* layout = new QHBoxLayout(page);
  const auto group = [&](const char* caption, const char* prefix, uint32_t mask,
                         std::array<QCheckBox*, rcColumnCount - 1>& boxes) {
    auto* g = new QGroupBox(caption);
    auto* l = new QVBoxLayout(g);
    for (size_t k = 0; k < boxes.size(); ++k) {
      boxes[k] = new QCheckBox(ResultColumns()[k + 1].Caption);
      boxes[k]->setObjectName(QString(prefix) + kColumnNames[k]);
      boxes[k]->setChecked((mask >> (k + 1) & 1u) != 0);
      l->addWidget(boxes[k]);
    }
    layout->addWidget(g);
  };
  group(" Visible Columns ", "Col", uint32_t(settings_.Columns), visible_);
  group(" Auto Size Columns  ", "ACol", uint32_t(settings_.ColumnsAutoSize), autoSize_);
  return page;
}

// Lets the user pick a folder into the cache folder field; nothing is stored until accept.
void TOptionsForm::CacheFolderButtonClick() {
  PickFolderInto(*cacheFolder_, "Select cache folder");
}

// Builds the file-type mask by setting bit 1 << flag for each checked row. With no row checked it
// shows an error, checks the MP3 row and stores only the MP3 bit, then goes on saving instead of
// keeping the dialog open.
void TOptionsForm::accept() {
  uint32_t types = 0;
  for (int i = 0; i < fileTypes_->count(); ++i)
    if (fileTypes_->item(i)->checkState() == Qt::Checked) types |= 1u << kFileTypes[i].second;
  if (types == 0) {
    ErrorBox(
        "At least one file type should be selected.\r\nMP3 format is now automatically "
        "selected.",
        this);
    fileTypes_->item(kMp3Item)->setCheckState(Qt::Checked);
    types = 1u << itMP3;
  }
  settings_.FileTypes = types;
  settings_.Priority = uint8_t(priority_->currentIndex());
  for (const TBox& b : boxes_) settings_.*b.Setting = b.Box->isChecked();
  settings_.NotDuplicateDiff = notDuplicateDiff_->value();
  settings_.PlaylistFolders = playlistFolders_->Folders();
  // Sets or clears only bits 1 to 11 from the boxes and keeps every other bit of the old mask,
  // such as bit 0. For example, an old mask of 0x7 with only the first box checked gives 0x3: bit
  // 1 stays set, bit 2 is cleared and bit 0 is kept.
  const auto masked = [](int32_t mask, const std::array<QCheckBox*, rcColumnCount - 1>& boxes) {
    auto bits = uint32_t(mask);
    for (size_t k = 0; k < boxes.size(); ++k) {
      const uint32_t bit = 1u << (k + 1);
      bits = boxes[k]->isChecked() ? (bits | bit) : (bits & ~bit);
    }
    return int32_t(bits);
  };
  settings_.Columns = masked(settings_.Columns, visible_);
  settings_.ColumnsAutoSize = masked(settings_.ColumnsAutoSize, autoSize_);
  // An empty or blank field keeps the stored folder; otherwise the trimmed text is stored with a
  // trailing separator.
  const std::string folder = cacheFolder_->text().trimmed().toStdString();
  if (!folder.empty()) settings_.CacheFolder = WithTrailingSlash(folder);
  // The settings are saved before the dialog closes, so the stored values are in place by the time
  // exec returns Accepted.
  settings_.Save();
  QDialog::accept();
}

}  // namespace sonvera::ui
