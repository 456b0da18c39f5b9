#pragma once

#include <QString>

#include "session/AfterScan.h"

namespace sonvera::ui {

// The desktop services the window uses: the clipboard, the power functions, the file manager
// and the web browser. The program uses the desktop's (the system clipboard, systemd-logind, the
// FileManager1 D-Bus service); tests put a fake in their place. (The trash is the core's file
// operations.)
class IPlatformTools {
 public:
  virtual ~IPlatformTools() = default;
  virtual void SetClipboardText(const QString& text) = 0;
  virtual QString ClipboardText() = 0;
  // Whether the action is allowed (possibly after the user authenticates), as the session
  // manager answers; for a log-off, whether it knows this program's login session.
  virtual bool CanPower(TSystemAction action) = 0;
  // Asks the system to do it; "" when it took the request, else why not (refused or failed).
  virtual QString Power(TSystemAction action) = 0;
  // Opens a file with the program the desktop associates with it.
  virtual bool OpenFile(const QString& path) = 0;
  // Shows the file selected in the file manager (else opens its folder).
  virtual bool ShowInFileManager(const QString& path) = 0;
  // The file manager's properties of the file; false when it offers none.
  virtual bool ShowProperties(const QString& path) = 0;
  // Opens a web page with the desktop's browser.
  virtual bool OpenUrl(const QString& url) = 0;
  // A desktop notification (org.freedesktop.Notifications).
  virtual void Notify(const QString& summary, const QString& body) = 0;
  // The progress on the program's dock or taskbar entry (com.canonical.Unity.LauncherEntry, which
  // KDE's and GNOME's docks read); fraction 0..1.
  virtual void TaskbarProgress(bool visible, double fraction) = 0;
};

// The tools in use: the desktop's unless others were set.
IPlatformTools& PlatformTools();
// Puts tools in place of the desktop's (null: the desktop's again). Not owned.
void SetPlatformTools(IPlatformTools* tools);

}  // namespace sonvera::ui
