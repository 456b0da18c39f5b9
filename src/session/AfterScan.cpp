/*
 * Maps the after-scan setting to the system action it ends with, words why that action is not
 * possible here, and builds the countdown message shown before it runs. Only the four system
 * choices map to an action; the close choice has a countdown line but no action.
 */
#include "session/AfterScan.h"

namespace sonvera {

bool SystemActionOf(int afterScan, TSystemAction& action) {
  switch (afterScan) {
    case asSaveAndLogOff:
      action = TSystemAction::LogOff;
      return true;
    case asSaveAndStandBy:
      action = TSystemAction::StandBy;
      return true;
    case asSaveAndHibernate:
      action = TSystemAction::Hibernate;
      return true;
    case asSaveAndShutdown:
      action = TSystemAction::PowerOff;
      return true;
    default:
      // Other choices need no system action, and action is left unchanged.
      return false;
  }
}

std::string AfterScanProblem(int afterScan, const TCanDo& can) {
  TSystemAction action{};
  // No message when the choice needs no system action or the can callback allows it.
  if (!SystemActionOf(afterScan, action) || can(action)) return {};
  switch (action) {
    case TSystemAction::StandBy:
      return "Stand-by is not supported on this system!\r\nPlease change the after scan setting.";
    case TSystemAction::Hibernate:
      return "Hibernate is not supported on this system!\r\nPlease change the after scan setting.";
    // Log off and power off share one permission message.
    default:
      return "You don't have permissions to log-off or shutdown the system!\r\nPlease change the "
             "after scan setting.";
  }
}

std::string CountdownText(int afterScan, const std::string& choiceText, int seconds) {
  const char* line = "";
  switch (afterScan) {
    case asSaveAndClose:
      line = "Program will close after %d sec...";
      break;
    case asSaveAndLogOff:
      line = "System log off after %d sec...";
      break;
    case asSaveAndStandBy:
      line = "System stand-by after %d sec...";
      break;
    case asSaveAndHibernate:
      line = "System hibernate after %d sec...";
      break;
    case asSaveAndShutdown:
      line = "System shut down after %d sec...";
      break;
    default:
      break;
  }
  std::string what = line;
  const size_t at = what.find("%d");
  // The %d is replaced by the count: 30 seconds before a shutdown reads "System shut down after 30
  // sec...". A choice without a line leaves this part empty.
  if (at != std::string::npos) what.replace(at, 2, std::to_string(seconds));
  return "You have set the 'After scan' option to \r\n'" + choiceText + "'\r\n\r\n" + what +
         "\r\n\r\nPress Cancel button to abort.";
}

}  // namespace sonvera
