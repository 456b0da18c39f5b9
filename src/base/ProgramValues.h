#pragma once

#include <atomic>
#include <string>

namespace sonvera {

// Values fixed once at start-up and read everywhere.
const std::string& ProductName();     // "Sonvera"
const std::string& ProductVersion();  // major.minor.release.build of this build
const std::string& AppTitle();        // ProductName + " " + ProductVersion + " (64-bit)"
const std::string& HomepageUrl();     // the project's web page
const std::string& RegistryRoot();    // "\Software\Velorin\Sonvera\"

// The program-wide state that the run owns: the batch-mode flag and cache path.
namespace program {
inline std::atomic<bool> BatchMode{false};
inline std::string BatchCachePath;
}  // namespace program

}  // namespace sonvera
