/*
 * Holds small helpers shared by the windows: icons padded to square sizes, the start, stop and
 * pause icons, and shrinkable combo boxes. It also provides captioned panels, a folder picker with
 * its line-edit field, and recursive enabling that can spare one widget.
 */
#include "ui/WindowParts.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/MessageBoxes.h"

namespace sonvera::ui {

// Uses the view's explicit length, so the text need not be null-terminated.
QString Text(std::string_view text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QIcon Icon(const char* themeName, QStyle::StandardPixmap fallback) {
  const QIcon icon = QIcon::fromTheme(themeName, QApplication::style()->standardIcon(fallback));
  // Themes and styles ship some icons only small or a little short of their size (16 or 29
  // pixels for 32): drawn as they are, the toolbar's icons differ in size and its captions stand
  // at uneven heights. Each size is therefore made to fill its square.
  QIcon filled;
  for (const int side : {16, 24, 32, 48, 64}) {
    const QPixmap pixmap = icon.pixmap(QSize(side, side), 1.0);
    // If any size yields no pixmap, the theme icon is returned unchanged.
    if (pixmap.isNull()) return icon;
    if (pixmap.size() == QSize(side, side)) {
      filled.addPixmap(pixmap);
      continue;
    }
    // Scaled to the square's longer side and centred on a clear square.
    const QPixmap scaled = pixmap.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap square(side, side);
    square.fill(Qt::transparent);
    // Centres the scaled pixmap. For example, a 32×29 result sits 1 pixel down in a 32 square.
    QPainter(&square).drawPixmap((side - scaled.width()) / 2, (side - scaled.height()) / 2, scaled);
    filled.addPixmap(square);
  }
  return filled;
}

QIcon StartIcon() {
  return Icon("media-playback-start", QStyle::SP_MediaPlay);
}
QIcon StopIcon() {
  return Icon("media-playback-stop", QStyle::SP_MediaStop);
}
QIcon PauseIcon() {
  return Icon("media-playback-pause", QStyle::SP_MediaPause);
}

void ShrinkableComboBoxes(std::initializer_list<QComboBox*> boxes) {
  for (QComboBox* box : boxes) {
    // The box may shrink to about 12 characters, and grows with the space it is given.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(12);
    box->setSizePolicy(QSizePolicy::Expanding, box->sizePolicy().verticalPolicy());
  }
}

QWidget* CaptionedPanel(const QString& caption, QWidget* content, const QString& name) {
  auto* panel = new QWidget;
  // The content takes all the height below the caption.
  Caption(*panel, caption, name)->addWidget(content, 1);
  return panel;
}

// Returns the layout so callers can add content below the caption. The label is handed out only
// when captionLabel is given.
QVBoxLayout* Caption(QWidget& panel, const QString& caption, const QString& name,
                     QLabel** captionLabel) {
  panel.setObjectName(name);
  panel.setAccessibleName(caption);
  auto* layout = new QVBoxLayout(&panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* title = new QLabel(caption);
  title->setObjectName(name + "Caption");
  title->setStyleSheet(
      "QLabel { font-weight: bold; padding: 4px 6px; color: palette(highlighted-text);"
      " background: palette(highlight); }");
  layout->addWidget(title);
  if (captionLabel != nullptr) *captionLabel = title;
  return layout;
}

QString ChooseFolder(QWidget* owner, const QString& title, const QString& start) {
  QFileDialog dialog(owner, title);
  dialog.setObjectName("ChooseFolder");
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  // The start folder is used only when it names an existing directory.
  if (!start.isEmpty() && QFileInfo(start).isDir()) dialog.setDirectory(start);
  if (ExecDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  QString chosen = dialog.selectedFiles().front();
  // The returned folder always ends in '/'. Cancelling, or choosing nothing, returns an empty
  // string.
  if (!chosen.endsWith('/')) chosen += '/';
  return chosen;
}

QHBoxLayout* FolderField(QLineEdit* edit, const QString& pickerTitle) {
  auto* row = new QHBoxLayout;
  auto* browse = new QToolButton;
  browse->setText("...");
  browse->setToolTip(pickerTitle);
  browse->setAccessibleName(pickerTitle);
  QObject::connect(browse, &QToolButton::clicked, edit,
                   [edit, pickerTitle] { PickFolderInto(*edit, pickerTitle); });
  row->addWidget(edit, 1);
  row->addWidget(browse);
  return row;
}

void PickFolderInto(QLineEdit& edit, const QString& pickerTitle) {
  const QString chosen = ChooseFolder(edit.window(), pickerTitle, edit.text());
  // A cancelled picker leaves the edit's text as it was.
  if (!chosen.isEmpty()) edit.setText(chosen);
}

// Disabling a parent would disable every widget under it. So except's ancestors are not set; the
// function recurses into them, and only their other children change.
void EnableTree(QWidget* root, bool enabled, const QWidget* except) {
  for (QWidget* child : root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child == except) continue;
    if (except != nullptr && child->isAncestorOf(except)) {
      EnableTree(child, enabled, except);
      continue;
    }
    child->setEnabled(enabled);
  }
}

}  // namespace sonvera::ui
