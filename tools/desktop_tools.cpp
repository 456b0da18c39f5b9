// Tries the desktop's services as the window uses them, for checking against real clients:
// what systemd-logind allows (on the system bus), a notification and the dock's progress (on
// the session bus; watch them with dbus-monitor).
// Usage: desktop_tools
#include <QCoreApplication>

#include <cstdio>

#include "ui/PlatformTools.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  using sonvera::TSystemAction;
  sonvera::ui::IPlatformTools& tools = sonvera::ui::PlatformTools();
  const std::pair<TSystemAction, const char*> actions[] = {{TSystemAction::LogOff, "log off"},
                                                           {TSystemAction::StandBy, "stand-by"},
                                                           {TSystemAction::Hibernate, "hibernate"},
                                                           {TSystemAction::PowerOff, "power off"}};
  for (const auto& [action, name] : actions)
    std::printf("%s allowed: %s\n", name, tools.CanPower(action) ? "yes" : "no");
  tools.Notify("Sonvera", "Scan finished. 2 duplicate groups found, 5 files.");
  tools.TaskbarProgress(true, 0.42);
  tools.TaskbarProgress(false, 0);
  std::printf("notification and dock progress sent\n");
  return 0;
}
