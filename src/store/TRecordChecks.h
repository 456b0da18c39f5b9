#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace sonvera {

// The checks of a fingerprint cache's records, "<cache>.chk", by the place of each record in the
// data file (its DataPos). The index and data files' layout is shared with older versions, so
// the checks live beside them, where those versions do not look. A record's check is an XXH3 64
// of its key's UTF-16 code units seeded with the XXH3 64 of its 5953 bytes: a record read for
// another file's entry (a damaged DataPos) fails it too.
//
// File, little-endian, no padding: a log, appended to at each Save and rewritten whole
// (compacted) only when it holds many more records than places.
//   0  4  "SVRC"
//   4  4  version (1)
//   8  …  records of 20 bytes: DataPos (8, signed), check (8), FNV-1a 32 of those 16 bytes (4)
// A later record of a place replaces an earlier one. Reading stops at the first record that is
// cut short or fails its FNV check (a crash in the middle of an append): the ones before it
// stand, and the next Save rewrites the file.
//
// Eight bytes of check and about as many of key a record in memory, so that even a cache of a
// million files keeps them in a few tens of megabytes. Not thread-safe: callers hold the cache
// lock.
class TRecordChecks {
 public:
  static constexpr size_t kHeaderSize = 8;
  static constexpr size_t kRecordSize = 20;

  // The check of a record's bytes stored under a key.
  static uint64_t CheckOf(std::u16string_view key, std::span<const uint8_t> record);

  // Reads the file. Never fails: a missing, short or damaged file holds no checks (or those
  // before the damage), and is rewritten at the next Save. Existed tells whether it was there.
  void Open(const std::string& path);
  bool Existed() const { return existed_; }
  // No checks (rewritten at the next Save).
  void Clear();

  const uint64_t* Find(int64_t dataPos) const;
  void Put(int64_t dataPos, uint64_t check);
  // Forgets the checks of places no entry uses any more.
  void Retain(const std::unordered_set<int64_t>& used);

  bool Modified() const { return !pending_.empty() || rewrite_; }
  // Appends the changes since the last Save, flushed to disk; rewrites the file atomically when
  // it cannot be appended to or holds more than twice as many records as checks. Throws
  // std::runtime_error when it cannot be written.
  void Save();

  size_t Count() const { return checks_.size(); }
  // The compacted file, and a reading of any bytes (false, no checks, when they are not one).
  std::string EncodeTo() const;
  bool DecodeFrom(std::string_view bytes);

 private:
  std::string path_;
  std::unordered_map<int64_t, uint64_t> checks_;
  std::string pending_;  // records not yet on disk
  bool rewrite_ = true;  // the file on disk is not a whole log of diskSize_ bytes
  bool existed_ = false;
  uint64_t diskSize_ = 0;
  size_t diskRecords_ = 0;
};

}  // namespace sonvera
