#pragma once

#include <cstdint>
#include <string>

namespace sonvera::platform {

struct TSystemInfo {
  std::string OsName;         // PRETTY_NAME of /etc/os-release; empty when unreadable
  std::string ProcessorName;  // "model name" of the first processor
  int ProcessorMhz = 0;       // its clock, rounded
  uint64_t TotalMemory = 0;   // physical bytes
  int MemoryLoad = 0;         // percent of physical memory in use
};

TSystemInfo ReadSystemInfo();

// The number of logical processors (at least 1).
int ProcessorCount();

}  // namespace sonvera::platform
