#include "platform/SystemInfo.h"

#include <sys/sysinfo.h>

#include <cmath>
#include <fstream>
#include <string>
#include <thread>

#include "base/TextCodec.h"

namespace sonvera::platform {
namespace {

// "key<blanks>:<blanks>value" lines of /proc files.
bool SplitField(const std::string& line, std::string_view& key, std::string_view& value) {
  const size_t colon = line.find(':');
  if (colon == std::string::npos) return false;
  key = TrimBlanks(std::string_view(line).substr(0, colon));
  value = TrimBlanks(std::string_view(line).substr(colon + 1));
  return true;
}

}  // namespace

TSystemInfo ReadSystemInfo() {
  TSystemInfo info;
  {
    std::ifstream in("/etc/os-release");
    std::string line;
    while (std::getline(in, line)) {
      if (!line.starts_with("PRETTY_NAME=")) continue;
      std::string_view v = std::string_view(line).substr(12);
      if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
      info.OsName = std::string(v);
      break;
    }
  }
  {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    bool haveName = false, haveMhz = false;
    while ((!haveName || !haveMhz) && std::getline(in, line)) {
      std::string_view key, value;
      if (!SplitField(line, key, value)) continue;
      if (!haveName && key == "model name") {
        info.ProcessorName = std::string(value);
        haveName = true;
      } else if (!haveMhz && key == "cpu MHz") {
        try {
          info.ProcessorMhz = int(std::lround(std::stod(std::string(value))));
        } catch (const std::exception&) {
        }
        haveMhz = true;
      }
    }
  }
  uint64_t available = 0;
  bool haveAvailable = false;
  {
    std::ifstream in("/proc/meminfo");
    std::string line;
    while (std::getline(in, line)) {
      std::string_view key, value;
      if (SplitField(line, key, value) && key == "MemAvailable") {
        try {
          available = std::stoull(std::string(value)) * 1024;  // "kB"
          haveAvailable = true;
        } catch (const std::exception&) {
        }
        break;
      }
    }
  }
  struct sysinfo si {};
  if (::sysinfo(&si) == 0) {
    info.TotalMemory = uint64_t(si.totalram) * si.mem_unit;
    if (!haveAvailable) available = (uint64_t(si.freeram) + si.bufferram) * si.mem_unit;
    if (info.TotalMemory > 0 && available <= info.TotalMemory)
      info.MemoryLoad = int((info.TotalMemory - available) * 100 / info.TotalMemory);
  }
  return info;
}

int ProcessorCount() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : int(n);
}

}  // namespace sonvera::platform
