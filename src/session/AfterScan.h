#pragma once

#include <functional>
#include <string>

#include "persist/TSettings.h"

namespace sonvera {

// Whether the system allows an action, asked of the session manager (log off, stand-by,
// hibernate, power off).
enum class TSystemAction { LogOff, StandBy, Hibernate, PowerOff };
using TCanDo = std::function<bool(TSystemAction)>;

// The system action of an after-scan choice; false for the choices that need none.
bool SystemActionOf(int afterScan, TSystemAction& action);

// Why the choice cannot be carried out on this system ("" when it can): the message the start
// of a scan shows (and the countdown checks again quietly before it acts).
std::string AfterScanProblem(int afterScan, const TCanDo& can);

// The countdown's text: the choice's words, what happens in how many seconds, and how to stop it.
std::string CountdownText(int afterScan, const std::string& choiceText, int seconds);

}  // namespace sonvera
