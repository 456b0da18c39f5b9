#pragma once

#include <QString>
#include <QWidget>

class QTextBrowser;

namespace sonvera::ui {

// The help topics the window and its dialogs open.
enum THelpTopic : int {
  kHelpContents = 1000,
  kHelpMainWindow = 1010,
  kHelpOptions = 1011,
  kHelpFilter = 1102,
  kHelpQuickCheck = 1103,
};

// The folder of the help pages: installed with the program (share/sonvera/help beside bin), or
// beside the executable in the build tree, else the sources'; "" when none has them.
QString HelpFolder();
// The page of a topic ("filter.html"); the contents for a topic it does not know.
QString HelpPage(int topic);

// The help window: the pages in a browser of our own, one window for the whole program, raised
// and turned to the topic asked for.
class THelpWindow : public QWidget {
  Q_OBJECT

 public:
  // Shows the topic; answers the window (nullptr when the pages are missing: an error says so).
  static THelpWindow* Open(int topic, QWidget* near = nullptr);
  QTextBrowser& Browser() { return *browser_; }

 private:
  THelpWindow();

  QTextBrowser* browser_;
};

// F1 in the widget (a dialog) opens its topic.
void AddHelpKey(QWidget& widget, int topic);

}  // namespace sonvera::ui
