#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "results/TDFinder.h"

namespace sonvera::test {

// A file of a made-up result group: its path and the values the grid and the rules read.
struct TResultFile {
  std::string Path;
  uint32_t BitRate = 0;
  int64_t Size = 0;
  int32_t Date = 0;
  float Similarity = 0;  // its score in the group (0: the file that opened it)
  uint32_t Duration = 0;
  uint8_t CheckState = 0;
  uint32_t SampleRate = 0, BitsPerSample = 0, Channels = 0;
};

// Adds a group of these records (nothing is read from disk) to the finder; answers the group.
TDGroup& AddResultGroup(TDFinder& finder, const std::vector<TResultFile>& files);

}  // namespace sonvera::test
