#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fingerprint/TOffsetPrints.h"

namespace sonvera {

// The offset prints of a fingerprint cache, in a file of their own beside the cache's index and
// data files, whose format stays as it is: "<cache>.ofs". Keys are the cache's (PlainFullPath
// as UTF-16 code units); an entry serves a file only while the file keeps the size and date it
// was stored with, as the cache's own entries do.
//
// Offset print file ".ofs", little-endian, no padding:
//   0  4  version (1)
//   4  4  entry count
//   8  …  entries: key length in bytes (4, unsigned, twice the UTF-16 code units), the key's
//         code units (no terminator), FileSize (8, signed), FileDate (4, signed), the offset
//         prints' 405-byte stored form
//
// Held whole in memory while open; Save replaces the file atomically. Not thread-safe: callers
// hold the cache lock.
class TOffsetFile {
 public:
  static constexpr int32_t kVersion = 1;
  static constexpr size_t kHeaderSize = 8;
  static constexpr size_t kKeyLengthSize = 4;
  static constexpr size_t kStampSize = 12;  // FileSize, FileDate
  static constexpr size_t kEntryFixed = kKeyLengthSize + kStampSize + TOffsetPrints::kStoredSize;

  // Reads the file. Never fails: a missing, short, damaged or wrong-version file holds no
  // entries and is replaced at the next Save.
  void Open(const std::string& path);
  // No entries (replaced at the next Save).
  void Clear();

  const TOffsetPrints* Find(const std::u16string& key, int64_t size, int32_t date) const;
  void Put(const std::u16string& key, int64_t size, int32_t date, const TOffsetPrints& prints);
  void Erase(const std::u16string& key);
  // Keeps the entries whose key `keep` answers true for.
  template <class F>
  void Retain(F keep);

  // Whether anything changed since Open or the last Save.
  bool Modified() const { return modified_; }
  // Writes the file atomically. Throws std::runtime_error when it cannot be written.
  void Save();

  size_t Count() const { return index_.size(); }
  const std::string& Path() const { return path_; }

  // Both forms of the file's contents. DecodeFrom keeps nothing of a damaged file (false).
  std::string EncodeTo() const;
  bool DecodeFrom(std::string_view bytes);

 private:
  bool Parse(std::string_view bytes);
  struct TEntry {
    int64_t FileSize = 0;
    int32_t FileDate = 0;
    TOffsetPrints Prints;
  };
  std::string path_;
  // In the order first stored; an erased entry keeps its place with an empty key.
  std::vector<std::pair<std::u16string, TEntry>> entries_;
  std::unordered_map<std::u16string, size_t> index_;
  bool modified_ = false;
};

template <class F>
void TOffsetFile::Retain(F keep) {
  for (auto& [key, entry] : entries_)
    if (!key.empty() && !keep(key)) Erase(std::u16string(key));
}

}  // namespace sonvera
