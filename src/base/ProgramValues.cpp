/*
 * Each accessor builds its string once, as a function-local static on first call, and returns a
 * reference to it; AppTitle joins the product name and version at its own first call.
 */
#include "base/ProgramValues.h"

#include "base/Version.h"

namespace sonvera {

const std::string& ProductName() {
  static const std::string value = "Sonvera";
  return value;
}

const std::string& ProductVersion() {
  static const std::string value = SONVERA_VERSION_TEXT;
  return value;
}

const std::string& AppTitle() {
  static const std::string value = ProductName() + " " + ProductVersion() + " (64-bit)";
  return value;
}

const std::string& HomepageUrl() {
  static const std::string value = SONVERA_HOMEPAGE;
  return value;
}

const std::string& RegistryRoot() {
  static const std::string value = "\\Software\\Velorin\\Sonvera\\";
  return value;
}

}  // namespace sonvera
