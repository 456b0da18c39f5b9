#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/BatchCompare.h"

namespace sonvera {

class TDFinder;
class TSettings;

// A batch comparison split over machines: each shard fingerprints a slice of the lists into a
// cache of its own, the caches are merged, each shard compares a slice of the rows against all
// files through the merged cache, and the parts are merged into the result a single run writes.

// "K/N" with 1 <= K <= N: shard K of N. Throws std::invalid_argument.
TShard ParseShard(std::string_view text);

// A listed file as the compare saw it: its path and, with targets, its file with links resolved.
struct TPartFile {
  std::string Path;
  std::string Canonical;
  bool operator==(const TPartFile&) const = default;
};

// What one compare shard found: the files compared (the same in every part of a run) and the
// matches of the rows it took.
//
// Part file, little-endian, no padding:
//   0  8  "SVPART2\n" (version 1, "SVPART1\n", had no digest and is refused)
//   8  4  shard index (0-based)
//  12  4  shard count
//  16  4  threshold, percent (float bits)
//  20  1  flags: 1 tolerant match, 2 targets listed, 4 short files
//  21  8  digest of what the run compared: XXH3 64 over every listed file's path, size, date,
//         play time and packed fingerprint, sources then targets (the same in every part of a
//         run; parts that differ in it are refused)
//  29  4  source count, then each source: path length (4), path bytes, canonical length (4),
//         canonical bytes
//   …  4  target count, then each target the same way
//   …  4  count of rows with matches, then each: row (4), match count (4), then each match:
//         candidate (4), score (4, float bits)
//   …  8  FNV-1a 64 of every byte before it
struct TComparePart {
  TShard Shard;
  float Similarity = 0;
  bool Tolerant = false;
  bool TargetsListed = false;
  bool ShortFiles = false;
  std::vector<TPartFile> Sources, Targets;
  std::vector<std::pair<uint32_t, std::vector<TRowMatch>>> Rows;  // in row order
  uint64_t Digest = 0;  // of what every shard of the run compared (see above)

  void EncodeTo(std::string& out) const;
  // Throws std::runtime_error when the bytes are not a whole part file.
  void DecodeFrom(std::string_view in);
};

struct TShardCounts {
  size_t Listed = 0;         // the shard's lines
  size_t Records = 0;        // files with a fingerprint
  size_t Fingerprinted = 0;  // files decoded here (the others came from the cache)
};

// Fingerprints the shard's lines (every N-th, starting at the K-th) into the cache at
// cachePath, which is saved. Throws std::runtime_error when the cache cannot be opened or saved.
TShardCounts FingerprintShard(TDFinder& finder, const TSettings& settings,
                              std::vector<std::string> lines, const std::string& cachePath,
                              TShard shard);

// Loads every listed file (from the cache, which is not written; files it lacks are decoded
// here) and compares the shard's rows (every N-th block of rows) with the others, as
// BatchCompare does at the settings' threshold and tolerant setting.
TComparePart CompareShard(TDFinder& finder, const TSettings& settings,
                          std::vector<std::string> sources, std::vector<std::string> targets,
                          const std::string& cachePath, TShard shard, TShardCounts& counts);

// The result text of the whole run from all of its parts, in any order. Throws
// std::runtime_error when the parts do not make one run (missing or repeated shards, other
// files or settings, a row in the wrong part).
std::string MergeCompareParts(const std::vector<TComparePart>& parts);

}  // namespace sonvera
