#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/ByteCoding.h"
#include "base/ByteCursor.h"
#include "platform/AtomicFile.h"
#include "store/TKeyIndex.h"

namespace sonvera {

// A file of per-file values beside a fingerprint cache's index and data files, whose format
// stays as it is. Keys are the cache's (PlainFullPath as UTF-16 code units); an entry serves a
// file only while the file keeps the size and date it was stored with, as the cache's own
// entries do. TValue has a fixed stored form: kStoredSize, EncodeTo and DecodeFrom (which may
// answer false for bytes it never writes: the record then counts as damaged).
//
// Side file, version 2, little-endian, no padding: a log of changes, appended to at each Save
// and rewritten whole (compacted) only when it holds many more records than entries.
//   0  4  version (2)
//   4  4  reserved (0)
//   8  …  records: kind (1: 1 stored, 2 erased), key length in bytes (4, unsigned, twice the
//         UTF-16 code units), the key's code units (no terminator); for a stored record then
//         FileSize (8, signed), FileDate (4, signed), the value's stored form
//         (TValue::kStoredSize bytes); then a check (4: FNV-1a 32 of the record's bytes).
// A later record of a key replaces an earlier one. Reading stops at the first record that is
// cut short or fails its check (a crash in the middle of an append): the ones before it stand,
// and the next Save rewrites the file. Version 1 (a count, then entries without kind or check)
// is still read and is rewritten as version 2.
//
// Held whole in memory while open. Not thread-safe: callers hold the cache lock.
template <class TValue>
class TSideFile {
 public:
  static constexpr int32_t kVersion = 2;
  static constexpr size_t kHeaderSize = 8;
  static constexpr size_t kKindSize = 1;
  static constexpr size_t kKeyLengthSize = 4;
  static constexpr size_t kStampSize = 12;  // FileSize, FileDate
  static constexpr size_t kCheckSize = 4;
  // A stored record without its key's units.
  static constexpr size_t kEntryFixed =
      kKindSize + kKeyLengthSize + kStampSize + TValue::kStoredSize + kCheckSize;

  // Reads the file. Never fails: a missing, short or wrong-version file holds no entries, a
  // torn one the entries before the tear; either is rewritten at the next Save.
  void Open(const std::string& path);
  // No entries (rewritten at the next Save).
  void Clear();

  const TValue* Find(const std::u16string& key, int64_t size, int32_t date) const;
  void Put(const std::u16string& key, int64_t size, int32_t date, const TValue& value);
  void Erase(const std::u16string& key);
  // Keeps the entries whose key `keep` answers true for.
  template <class F>
  void Retain(F keep);

  // Whether anything changed since Open or the last Save.
  bool Modified() const { return modified_; }
  // Appends the changes since the last Save, flushed to disk; rewrites the file atomically
  // instead when it cannot be appended to (missing, torn, changed by someone else, an older
  // version) or holds more than twice as many records as entries. Throws std::runtime_error
  // when it cannot be written.
  void Save();

  size_t Count() const { return index_.Size(); }
  const std::string& Path() const { return path_; }
  // Bytes written to the file by Save since Open (appends and rewrites).
  uint64_t BytesWritten() const { return written_; }

  // The compacted file, and a reading of any bytes: false, with no entries, when they are not
  // a side file; a torn or damaged tail is dropped.
  std::string EncodeTo() const;
  bool DecodeFrom(std::string_view bytes);

 private:
  struct TEntry {
    int64_t FileSize = 0;
    int32_t FileDate = 0;
    TValue Value;
  };
  bool ParseVersion1(std::string_view bytes);
  // The records from pos on; answers where the whole ones end.
  size_t ParseRecords(std::string_view bytes, size_t pos);
  void Apply(std::u16string key, const TEntry* entry);  // nullptr: erased
  static void AppendRecord(std::string& out, const std::u16string& key, const TEntry* entry);

  std::string path_;
  // In the order first stored; an erased entry keeps its place with an empty key.
  std::vector<std::pair<std::u16string, TEntry>> entries_;
  TKeyIndex<TEntry> index_{entries_};
  std::string pending_;  // records not yet on disk
  size_t pendingRecords_ = 0;
  bool appendable_ = false;  // the file on disk is whole, version 2, diskSize_ long
  uint64_t diskSize_ = 0;
  size_t diskRecords_ = 0;
  uint64_t written_ = 0;
  bool modified_ = false;
};

template <class TValue>
template <class F>
void TSideFile<TValue>::Retain(F keep) {
  std::vector<std::u16string> gone;
  for (const auto& [key, entry] : entries_)
    if (!key.empty() && !keep(key)) gone.push_back(key);
  for (const std::u16string& key : gone) Erase(key);
}

template <class TValue>
void TSideFile<TValue>::Open(const std::string& path) {
  path_ = path;
  written_ = 0;
  std::string bytes;
  if (!platform::ReadWholeFile(path_, bytes) || !DecodeFrom(bytes)) {
    Clear();  // replaced at the next Save
    return;
  }
  // Appendable only when every byte was read as whole version-2 records.
  if (!appendable_) modified_ = true;
}

template <class TValue>
void TSideFile<TValue>::Clear() {
  index_.Clear();
  entries_.clear();
  pending_.clear();
  pendingRecords_ = 0;
  appendable_ = false;
  diskSize_ = 0;
  diskRecords_ = 0;
  modified_ = true;
}

template <class TValue>
bool TSideFile<TValue>::DecodeFrom(std::string_view bytes) {
  Clear();
  modified_ = false;
  if (bytes.size() < kHeaderSize) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const int32_t version = GetLE<int32_t>(p);
  if (version == 1) {
    if (ParseVersion1(bytes)) return true;
    Clear();  // a damaged old file keeps nothing
    return false;
  }
  if (version != kVersion || GetLE<uint32_t>(p + 4) != 0) {
    Clear();
    return false;
  }
  const size_t end = ParseRecords(bytes, kHeaderSize);
  appendable_ = end == bytes.size();
  diskSize_ = bytes.size();
  return true;
}

template <class TValue>
size_t TSideFile<TValue>::ParseRecords(std::string_view bytes, size_t pos) {
  TByteCursor in(bytes, pos);
  size_t records = 0;
  while (!in.AtEnd()) {
    // A record that is short, torn or damaged ends the file: the records before it stay.
    const size_t start = in.At();
    uint8_t kind = 0;
    uint32_t keyBytes = 0;
    std::u16string key;
    TEntry entry;
    if (!in.Get(kind) || !in.Get(keyBytes) || (kind != 1 && kind != 2) || keyBytes == 0 ||
        !in.GetUtf16(keyBytes, key))
      return start;
    if (kind == 1) {
      const uint8_t* stored = nullptr;
      if (!in.Get(entry.FileSize) || !in.Get(entry.FileDate) ||
          (stored = in.Take(TValue::kStoredSize)) == nullptr)
        return start;
      const std::span<const uint8_t, TValue::kStoredSize> value(stored, TValue::kStoredSize);
      if constexpr (std::is_same_v<decltype(entry.Value.DecodeFrom(value)), bool>) {
        if (!entry.Value.DecodeFrom(value)) return start;
      } else {
        entry.Value.DecodeFrom(value);
      }
    }
    const uint32_t computed = Fnv1a32(in.Since(start));
    uint32_t check = 0;
    if (!in.Get(check) || check != computed) return start;
    Apply(std::move(key), kind == 1 ? &entry : nullptr);
    diskRecords_ = ++records;
  }
  return in.At();
}

template <class TValue>
bool TSideFile<TValue>::ParseVersion1(std::string_view bytes) {
  TByteCursor in(bytes, 4);
  uint32_t count = 0;
  if (!in.Get(count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t keyBytes = 0;
    std::u16string key;
    TEntry entry;
    const uint8_t* stored = nullptr;
    if (!in.Get(keyBytes) || !in.GetUtf16(keyBytes, key) || !in.Get(entry.FileSize) ||
        !in.Get(entry.FileDate) || (stored = in.Take(TValue::kStoredSize)) == nullptr)
      return false;
    const std::span<const uint8_t, TValue::kStoredSize> value(stored, TValue::kStoredSize);
    if constexpr (std::is_same_v<decltype(entry.Value.DecodeFrom(value)), bool>) {
      if (!entry.Value.DecodeFrom(value)) return false;
    } else {
      entry.Value.DecodeFrom(value);
    }
    if (!key.empty() && !index_.Contains(key)) Apply(std::move(key), &entry);
  }
  return in.AtEnd();
}

template <class TValue>
void TSideFile<TValue>::Apply(std::u16string key, const TEntry* entry) {
  const std::optional<size_t> at = index_.Find(key);
  if (entry == nullptr) {
    if (!at) return;
    index_.Remove(*at);  // while its key is there to be hashed
    entries_[*at].first.clear();
  } else if (at) {
    entries_[*at].second = *entry;
  } else {
    entries_.emplace_back(std::move(key), *entry);
    index_.Add(entries_.size() - 1);
  }
}

template <class TValue>
void TSideFile<TValue>::AppendRecord(std::string& out, const std::u16string& key,
                                     const TEntry* entry) {
  const size_t start = out.size();
  out += char(entry != nullptr ? 1 : 2);
  AppendLE<uint32_t>(out, uint32_t(2 * key.size()));
  for (char16_t unit : key) AppendLE<uint16_t>(out, unit);
  if (entry != nullptr) {
    AppendLE<int64_t>(out, entry->FileSize);
    AppendLE<int32_t>(out, entry->FileDate);
    uint8_t stored[TValue::kStoredSize];
    entry->Value.EncodeTo(stored);
    out.append(reinterpret_cast<const char*>(stored), sizeof stored);
  }
  AppendLE<uint32_t>(out, Fnv1a32(std::string_view(out).substr(start)));
}

template <class TValue>
std::string TSideFile<TValue>::EncodeTo() const {
  std::string out;
  out.reserve(kHeaderSize + index_.Size() * (kEntryFixed + 128));
  AppendLE<int32_t>(out, kVersion);
  AppendLE<uint32_t>(out, 0);
  for (const auto& [key, e] : entries_)
    if (!key.empty()) AppendRecord(out, key, &e);  // erased ones have no key
  return out;
}

template <class TValue>
const TValue* TSideFile<TValue>::Find(const std::u16string& key, int64_t size, int32_t date) const {
  const std::optional<size_t> at = index_.Find(key);
  if (!at) return nullptr;
  const TEntry& e = entries_[*at].second;
  return e.FileSize == size && e.FileDate == date ? &e.Value : nullptr;
}

template <class TValue>
void TSideFile<TValue>::Put(const std::u16string& key, int64_t size, int32_t date,
                            const TValue& value) {
  if (key.empty()) return;
  const TEntry entry{size, date, value};
  Apply(key, &entry);
  AppendRecord(pending_, key, &entry);
  ++pendingRecords_;
  modified_ = true;
}

template <class TValue>
void TSideFile<TValue>::Erase(const std::u16string& key) {
  if (!index_.Contains(key)) return;
  Apply(key, nullptr);
  AppendRecord(pending_, key, nullptr);
  ++pendingRecords_;
  modified_ = true;
}

template <class TValue>
void TSideFile<TValue>::Save() {
  const bool compact = !appendable_ || diskRecords_ + pendingRecords_ > 2 * index_.Size() + 64;
  if (!compact && (pending_.empty() || platform::AppendDurably(path_, pending_, diskSize_))) {
    written_ += pending_.size();
    diskSize_ += pending_.size();
    diskRecords_ += pendingRecords_;
  } else {
    const std::string bytes = EncodeTo();
    platform::WriteFileAtomically(path_, bytes);
    written_ += bytes.size();
    diskSize_ = bytes.size();
    diskRecords_ = index_.Size();
    appendable_ = true;
    // Erased entries' places go once they are written out.
    std::erase_if(entries_, [](const auto& e) { return e.first.empty(); });
    index_.Rebuild();
  }
  pending_.clear();
  pendingRecords_ = 0;
  modified_ = false;
}

}  // namespace sonvera
