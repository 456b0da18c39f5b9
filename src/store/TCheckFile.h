#pragma once

#include <cstdint>
#include <span>

#include "base/ByteCoding.h"
#include "store/TSideFile.h"

namespace sonvera {

// The check of one record of a fingerprint cache's data file: a 64-bit XXH3 of the record's
// 5953 bytes (header and fingerprint) as they were stored. The data file's layout is shared with
// older versions, so the checks live beside it, where those versions do not look.
struct TRecordCheck {
  uint64_t Hash = 0;

  static constexpr size_t kStoredSize = 8;  // Hash, little-endian
  void EncodeTo(std::span<uint8_t, kStoredSize> out) const { PutLE(out.data(), Hash); }
  void DecodeFrom(std::span<const uint8_t, kStoredSize> in) { Hash = GetLE<uint64_t>(in.data()); }
  bool operator==(const TRecordCheck&) const = default;
};

// "<cache>.chk": a side file whose values are TRecordCheck's stored form.
using TCheckFile = TSideFile<TRecordCheck>;

}  // namespace sonvera
