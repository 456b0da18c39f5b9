#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/ByteCoding.h"
#include "platform/AtomicFile.h"

namespace sonvera {

// A file of per-file values beside a fingerprint cache's index and data files, whose format
// stays as it is. Keys are the cache's (PlainFullPath as UTF-16 code units); an entry serves a
// file only while the file keeps the size and date it was stored with, as the cache's own
// entries do. TValue has a fixed stored form: kStoredSize, EncodeTo and DecodeFrom (which may
// answer false for bytes it never writes: the file then counts as damaged).
//
// Side file, little-endian, no padding:
//   0  4  version (1)
//   4  4  entry count
//   8  …  entries: key length in bytes (4, unsigned, twice the UTF-16 code units), the key's
//         code units (no terminator), FileSize (8, signed), FileDate (4, signed), the value's
//         stored form (TValue::kStoredSize bytes)
//
// Held whole in memory while open; Save replaces the file atomically. Not thread-safe: callers
// hold the cache lock.
template <class TValue>
class TSideFile {
 public:
  static constexpr int32_t kVersion = 1;
  static constexpr size_t kHeaderSize = 8;
  static constexpr size_t kKeyLengthSize = 4;
  static constexpr size_t kStampSize = 12;  // FileSize, FileDate
  static constexpr size_t kEntryFixed = kKeyLengthSize + kStampSize + TValue::kStoredSize;

  // Reads the file. Never fails: a missing, short, damaged or wrong-version file holds no
  // entries and is replaced at the next Save.
  void Open(const std::string& path);
  // No entries (replaced at the next Save).
  void Clear();

  const TValue* Find(const std::u16string& key, int64_t size, int32_t date) const;
  void Put(const std::u16string& key, int64_t size, int32_t date, const TValue& value);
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
    TValue Value;
  };
  std::string path_;
  // In the order first stored; an erased entry keeps its place with an empty key.
  std::vector<std::pair<std::u16string, TEntry>> entries_;
  std::unordered_map<std::u16string, size_t> index_;
  bool modified_ = false;
};

template <class TValue>
template <class F>
void TSideFile<TValue>::Retain(F keep) {
  for (auto& [key, entry] : entries_)
    if (!key.empty() && !keep(key)) Erase(std::u16string(key));
}

template <class TValue>
void TSideFile<TValue>::Open(const std::string& path) {
  path_ = path;
  Clear();
  modified_ = false;
  std::string bytes;
  if (!platform::ReadWholeFile(path_, bytes) || !DecodeFrom(bytes))
    modified_ = true;  // replaced at the next Save
}

template <class TValue>
void TSideFile<TValue>::Clear() {
  entries_.clear();
  index_.clear();
  modified_ = true;
}

template <class TValue>
bool TSideFile<TValue>::DecodeFrom(std::string_view bytes) {
  if (Parse(bytes)) return true;
  Clear();  // a damaged file keeps nothing, not the entries before the damage
  return false;
}

template <class TValue>
bool TSideFile<TValue>::Parse(std::string_view bytes) {
  Clear();
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t size = bytes.size();
  if (size < kHeaderSize || GetLE<int32_t>(p) != kVersion) return false;
  const uint32_t count = GetLE<uint32_t>(p + 4);
  // Never trust the count for an allocation.
  entries_.reserve(std::min<size_t>(count, (size - kHeaderSize) / kEntryFixed));
  size_t pos = kHeaderSize;
  for (uint32_t i = 0; i < count; ++i) {
    if (size - pos < kEntryFixed) return false;
    const uint32_t keyBytes = GetLE<uint32_t>(p + pos);
    pos += kKeyLengthSize;
    if (keyBytes % 2 != 0 || keyBytes > size - pos ||
        size - pos - keyBytes < kEntryFixed - kKeyLengthSize)
      return false;
    std::u16string key(keyBytes / 2, u'\0');
    for (size_t k = 0; k < key.size(); ++k) key[k] = char16_t(GetLE<uint16_t>(p + pos + 2 * k));
    pos += keyBytes;
    TEntry entry;
    entry.FileSize = GetLE<int64_t>(p + pos);
    entry.FileDate = GetLE<int32_t>(p + pos + 8);
    pos += kStampSize;
    const std::span<const uint8_t, TValue::kStoredSize> stored(p + pos, TValue::kStoredSize);
    if constexpr (std::is_same_v<decltype(entry.Value.DecodeFrom(stored)), bool>) {
      if (!entry.Value.DecodeFrom(stored)) return false;
    } else {
      entry.Value.DecodeFrom(stored);
    }
    pos += TValue::kStoredSize;
    if (key.empty() || index_.contains(key)) continue;
    index_.emplace(key, entries_.size());
    entries_.emplace_back(std::move(key), entry);
  }
  modified_ = false;
  return pos == size;
}

template <class TValue>
std::string TSideFile<TValue>::EncodeTo() const {
  std::string out;
  out.reserve(kHeaderSize + index_.size() * (kEntryFixed + 128));
  AppendLE<int32_t>(out, kVersion);
  AppendLE<uint32_t>(out, uint32_t(index_.size()));
  uint8_t stored[TValue::kStoredSize];
  for (const auto& [key, e] : entries_) {
    if (key.empty()) continue;  // erased
    AppendLE<uint32_t>(out, uint32_t(2 * key.size()));
    for (char16_t unit : key) AppendLE<uint16_t>(out, unit);
    AppendLE<int64_t>(out, e.FileSize);
    AppendLE<int32_t>(out, e.FileDate);
    e.Value.EncodeTo(stored);
    out.append(reinterpret_cast<const char*>(stored), sizeof stored);
  }
  return out;
}

template <class TValue>
const TValue* TSideFile<TValue>::Find(const std::u16string& key, int64_t size,
                                       int32_t date) const {
  const auto it = index_.find(key);
  if (it == index_.end()) return nullptr;
  const TEntry& e = entries_[it->second].second;
  return e.FileSize == size && e.FileDate == date ? &e.Value : nullptr;
}

template <class TValue>
void TSideFile<TValue>::Put(const std::u16string& key, int64_t size, int32_t date,
                      const TValue& value) {
  if (key.empty()) return;
  modified_ = true;
  const auto it = index_.find(key);
  if (it != index_.end()) {
    entries_[it->second].second = TEntry{size, date, value};
    return;
  }
  index_.emplace(key, entries_.size());
  entries_.emplace_back(key, TEntry{size, date, value});
}

template <class TValue>
void TSideFile<TValue>::Erase(const std::u16string& key) {
  const auto it = index_.find(key);
  if (it == index_.end()) return;
  entries_[it->second].first.clear();
  index_.erase(it);
  modified_ = true;
}

template <class TValue>
void TSideFile<TValue>::Save() {
  platform::WriteFileAtomically(path_, EncodeTo());
  // Erased entries' places go once they are written out.
  std::erase_if(entries_, [](const auto& e) { return e.first.empty(); });
  index_.clear();
  for (size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first, i);
  modified_ = false;
}

}  // namespace sonvera
