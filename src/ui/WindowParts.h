#pragma once

#include <QIcon>
#include <QString>
#include <QStyle>

#include <initializer_list>
#include <string_view>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class QWidget;

namespace sonvera::ui {

// Small pieces that the window's panels share.

// A theme icon where the desktop has one, else the style's own, filling its square at every size.
QIcon Icon(const char* themeName, QStyle::StandardPixmap fallback);
QIcon StartIcon();
QIcon StopIcon();
QIcon PauseIcon();

// UTF-8 text of the core as a QString.
QString Text(std::string_view text);

// Lets the boxes grow with the window but shrink below their longest entry when it is narrow
// (a long entry is then cut short while shown), so that the labels beside them keep their words.
void ShrinkableComboBoxes(std::initializer_list<QComboBox*> boxes);

// A panel with a caption bar above its content, as the window's panels have.
QWidget* CaptionedPanel(const QString& caption, QWidget* content, const QString& name);
// Gives a panel its caption bar (named name + "Caption"); the content goes into the layout.
QVBoxLayout* Caption(QWidget& panel, const QString& caption, const QString& name,
                     QLabel** captionLabel = nullptr);

// The folder picker: a folder chosen under the title, starting at start when that folder
// exists; the answer ends with "/", "" when cancelled.
QString ChooseFolder(QWidget* owner, const QString& title, const QString& start);

// A folder field with "..." beside it: the button opens the folder picker (titled pickerTitle)
// at the field's folder and puts the chosen folder into the field.
QHBoxLayout* FolderField(QLineEdit* edit, const QString& pickerTitle);
// What that button does, for code that opens the picker without it.
void PickFolderInto(QLineEdit& edit, const QString& pickerTitle);

// Enables a container and every widget in it, but for one (and the containers on its way).
void EnableTree(QWidget* root, bool enabled, const QWidget* except = nullptr);

}  // namespace sonvera::ui
