/*
 * Carries out the desktop tasks the window delegates: the clipboard, opening files and links
 * through QDesktopServices, and D-Bus calls. Notifications and launcher progress go out on the
 * session bus without waiting for a reply. Showing a file asks a FileManager1 service, with
 * opening its folder as the fallback, and power actions go to logind on the system bus.
 * PlatformTools hands out either the object set by SetPlatformTools or one static desktop
 * instance, so one replacement takes every call.
 */
#include "ui/PlatformTools.h"

#include <QCoreApplication>

#include <QDBusObjectPath>

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QUrl>

#include <algorithm>
#include <atomic>

#include "base/ProgramValues.h"

namespace sonvera::ui {
namespace {

constexpr const char* kLogin1Service = "org.freedesktop.login1";
constexpr const char* kLogin1Path = "/org/freedesktop/login1";
constexpr const char* kLogin1Manager = "org.freedesktop.login1.Manager";

class TDesktopTools : public IPlatformTools {
 public:
  void SetClipboardText(const QString& text) override {
    QGuiApplication::clipboard()->setText(text);
  }
  QString ClipboardText() override { return QGuiApplication::clipboard()->text(); }

  bool OpenFile(const QString& path) override {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
  }

  bool OpenUrl(const QString& url) override { return QDesktopServices::openUrl(QUrl(url)); }

  void Notify(const QString& summary, const QString& body) override {
    // Sent without waiting: without a notification service it goes nowhere, and the window
    // says the same anyway.
    QDBusMessage notify = QDBusMessage::createMethodCall("org.freedesktop.Notifications",
                                                         "/org/freedesktop/Notifications",
                                                         "org.freedesktop.Notifications", "Notify");
    // Arguments follow the notification spec: application name, replaces id 0 for a new
    // notification, icon name, summary, body, no actions, no hints, and -1 for the server's own
    // timeout.
    notify << QString::fromStdString(ProductName()) << 0u << QString("sonvera") << summary << body
           << QStringList() << QVariantMap() << -1;
    QDBusConnection::sessionBus().send(notify);
  }

  void TaskbarProgress(bool visible, double fraction) override {
    QDBusMessage update = QDBusMessage::createSignal("/com/canonical/unity/launcherentry/sonvera",
                                                     "com.canonical.Unity.LauncherEntry", "Update");
    // A Unity launcher signal for the program's desktop entry; progress is clamped, so 1.5 is sent
    // as 1.0 and -0.2 as 0.0.
    update << QString("application://sonvera.desktop")
           << QVariantMap{{"progress", std::clamp(fraction, 0.0, 1.0)},
                          {"progress-visible", visible}};
    QDBusConnection::sessionBus().send(update);
  }

  bool ShowInFileManager(const QString& path) override {
    if (CallFileManager("ShowItems", path)) return true;
    // When no file manager answers, opens the containing folder instead, without the file
    // selected.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
  }

  bool ShowProperties(const QString& path) override {
    return CallFileManager("ShowItemProperties", path);
  }

  bool CanPower(TSystemAction action) override {
    QDBusInterface login(kLogin1Service, kLogin1Path, kLogin1Manager, QDBusConnection::systemBus());
    // One's own session may always end, but only one logind knows can be ended.
    if (action == TSystemAction::LogOff) return !SessionPath(login).isEmpty();
    const QDBusReply<QString> answer = login.call(QString("Can") + Method(action));
    // "challenge" means the action needs authorization, which Power asks for interactively, so it
    // counts as possible.
    return answer.isValid() && (answer.value() == "yes" || answer.value() == "challenge");
  }

  QString Power(TSystemAction action) override {
    QDBusInterface login(kLogin1Service, kLogin1Path, kLogin1Manager, QDBusConnection::systemBus());
    QDBusMessage reply;
    if (action == TSystemAction::LogOff) {
      const QString path = SessionPath(login);
      if (path.isEmpty()) return "the system knows no login session of this program.";
      QDBusInterface session(kLogin1Service, path, "org.freedesktop.login1.Session",
                             QDBusConnection::systemBus());
      reply = session.call("Terminate");
    } else {
      // The true argument lets logind ask the user for authorization instead of refusing.
      reply = login.call(Method(action), true);  // interactive
    }
    // An empty text means success; otherwise the reason is returned for the caller to show.
    if (reply.type() == QDBusMessage::ReplyMessage) return {};
    return reply.errorMessage().isEmpty() ? QString("the session manager did not answer.")
                                          : reply.errorMessage();
  }

 private:
  // org.freedesktop.FileManager1 on the session bus, when a file manager offers it.
  static bool CallFileManager(const char* method, const QString& path) {
    QDBusInterface manager("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", QDBusConnection::sessionBus());
    // Invalid when no file manager offers the service on the session bus, so the caller falls back
    // or answers false.
    if (!manager.isValid()) return false;
    const QDBusMessage reply =
        manager.call(method, QStringList{QUrl::fromLocalFile(path).toString()}, QString());
    return reply.type() == QDBusMessage::ReplyMessage;
  }

  // The object path of this program's login session, "" when logind knows none: the session
  // the desktop names, else the one this process belongs to.
  static QString SessionPath(QDBusInterface& login) {
    const QByteArray id = qgetenv("XDG_SESSION_ID");
    // Without XDG_SESSION_ID, the session is looked up by this process's id.
    const QDBusReply<QDBusObjectPath> reply =
        id.isEmpty() ? login.call("GetSessionByPID", uint(QCoreApplication::applicationPid()))
                     : login.call("GetSession", QString::fromUtf8(id));
    return reply.isValid() ? reply.value().path() : QString();
  }

  static QString Method(TSystemAction action) {
    switch (action) {
      case TSystemAction::StandBy:
        return "Suspend";
      case TSystemAction::Hibernate:
        return "Hibernate";
      case TSystemAction::PowerOff:
      case TSystemAction::LogOff:
        // LogOff falls through to PowerOff here, but CanPower and Power both handle LogOff before
        // asking for a method.
        break;
    }
    return "PowerOff";
  }
};

std::atomic<IPlatformTools*> override{nullptr};

}  // namespace

IPlatformTools& PlatformTools() {
  static TDesktopTools desktop;
  // The desktop tools unless SetPlatformTools set others; setting null restores the desktop tools,
  // and the set object is not owned.
  IPlatformTools* tools = override.load();
  return tools != nullptr ? *tools : desktop;
}

void SetPlatformTools(IPlatformTools* tools) {
  override = tools;
}

}  // namespace sonvera::ui
