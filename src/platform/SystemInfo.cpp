/*
 * Fills TSystemInfo from /etc/os-release, /proc/cpuinfo, /proc/meminfo and sysinfo(). Each source
 * is optional, and a missing or malformed one leaves its fields at their defaults. ProcessorCount
 * starts from hardware_concurrency, narrows it to the affinity mask, then lowers it to the unified
 * cgroup's cpu.max quota.
 */
#include "platform/SystemInfo.h"

#include <sched.h>
#include <sys/sysinfo.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "base/TextCodec.h"

namespace sonvera::platform {
namespace {

// "key<blanks>:<blanks>value" lines of /proc files.
bool SplitField(const std::string& line, std::string_view& key, std::string_view& value) {
  // The split is at the first colon, so a value that itself contains colons is kept whole.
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
      // 12 is the length of "PRETTY_NAME=". Matching outer quotes are stripped, so "A B" becomes A
      // B; mismatched quotes are left as they are.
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
    // The loop stops once both fields are found, so the values come from the first processor
    // listed.
    while ((!haveName || !haveMhz) && std::getline(in, line)) {
      std::string_view key, value;
      if (!SplitField(line, key, value)) continue;
      if (!haveName && key == "model name") {
        info.ProcessorName = std::string(value);
        haveName = true;
      } else if (!haveMhz && key == "cpu MHz") {
        // A value that fails to parse still counts as found, leaving ProcessorMhz 0 instead of
        // reading a later processor.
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
          // stoull stops at the blank, so "8000 kB" gives 8000 * 1024 = 8192000 bytes.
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
    // Without MemAvailable, free plus buffer RAM stands in. With 16 GiB total and 4 GiB available,
    // MemoryLoad is 12 * 100 / 16 = 75. The <= test keeps the unsigned subtraction from wrapping.
    if (!haveAvailable) available = (uint64_t(si.freeram) + si.bufferram) * si.mem_unit;
    if (info.TotalMemory > 0 && available <= info.TotalMemory)
      info.MemoryLoad = int((info.TotalMemory - available) * 100 / info.TotalMemory);
  }
  return info;
}

int ProcessorCount() {
  // The processors this process may run on (a job scheduler's binding, taskset, a container's
  // cpuset), then a cgroup's quota ("max 100000" or "200000 100000" in cpu.max), as a
  // Kubernetes limit or a systemd CPUQuota sets it.
  unsigned n = std::thread::hardware_concurrency();
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    n = unsigned(CPU_COUNT(&set));
  std::ifstream cgroup("/proc/self/cgroup");
  for (std::string line; std::getline(cgroup, line);) {
    if (!line.starts_with("0::")) continue;  // the unified hierarchy
    std::ifstream max("/sys/fs/cgroup" + line.substr(3) + "/cpu.max");
    std::string quota;
    double period = 0;
    // A "max" quota means unlimited. "150000 100000" gives ceil(1.5) = 2 processors. The quota
    // only ever lowers n.
    if (max >> quota >> period && quota != "max" && period > 0) {
      const double cpus = std::ceil(std::atof(quota.c_str()) / period);
      if (cpus >= 1 && cpus < n) n = unsigned(cpus);
    }
  }
  // hardware_concurrency may return 0 when unknown, hence the floor of 1.
  return n == 0 ? 1 : int(n);
}

}  // namespace sonvera::platform
