#include "ui/THelpWindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "base/ProgramValues.h"
#include "ui/MessageBoxes.h"

namespace sonvera::ui {

QString HelpFolder() {
  const QString exe = QCoreApplication::applicationDirPath();
  const QStringList places = {exe + "/../share/sonvera/help", exe + "/help",
                              QStringLiteral(SONVERA_SOURCE_HELP_DIR)};
  for (const QString& place : places)
    if (QFileInfo(place + "/index.html").isFile()) return QDir(place).canonicalPath();
  return {};
}

QString HelpPage(int topic) {
  switch (topic) {
    case kHelpMainWindow:
      return "main-window.html";
    case kHelpOptions:
      return "options.html";
    case kHelpFilter:
      return "filter.html";
    case kHelpQuickCheck:
      return "quick-check.html";
    default:
      return "index.html";
  }
}

THelpWindow::THelpWindow() {
  setObjectName("HelpWindow");
  setWindowTitle(QString::fromStdString(ProductName()) + " Help");
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  browser_ = new QTextBrowser;
  browser_->setObjectName("HelpBrowser");
  browser_->setOpenExternalLinks(true);  // a web link goes to the desktop's browser
  layout->addWidget(browser_);
  resize(720, 640);
}

THelpWindow* THelpWindow::Open(int topic, QWidget* near) {
  static QPointer<THelpWindow> window;
  const QString folder = HelpFolder();
  if (folder.isEmpty()) {
    ErrorBox("The help pages were not found: the program was not installed whole.", near);
    return nullptr;
  }
  if (window.isNull()) {
    window = new THelpWindow;
    window->browser_->setSearchPaths({folder});
    // The browser does not follow <link> to a stylesheet: the pages' one is set as its default.
    QFile style(folder + "/style.css");
    if (style.open(QIODevice::ReadOnly))
      window->browser_->document()->setDefaultStyleSheet(QString::fromUtf8(style.readAll()));
  }
  // Asked from a modal dialog, help is that dialog's own window: any other would be blocked
  // behind it, out of reach. It goes with the dialog; without one it stands on its own.
  QWidget* modal = QApplication::activeModalWidget();
  if (window->parentWidget() != modal) window->setParent(modal, Qt::Window);
  window->browser_->setSource(QUrl::fromLocalFile(folder + "/" + HelpPage(topic)));
  window->show();
  window->raise();
  window->activateWindow();
  return window;
}

void AddHelpKey(QWidget& widget, int topic) {
  auto* key = new QShortcut(QKeySequence::HelpContents, &widget);
  key->setContext(Qt::WidgetWithChildrenShortcut);
  QObject::connect(key, &QShortcut::activated, &widget,
                   [&widget, topic] { THelpWindow::Open(topic, &widget); });
}

}  // namespace sonvera::ui
