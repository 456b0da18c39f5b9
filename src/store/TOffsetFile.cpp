/*
 * Keeps offset prints by path key, in memory and in one file. Open reads and parses the whole
 * file, and Find and Put go through index_, which maps each key to a position in entries_. Erase
 * blanks a key in place, and Save writes the file, then drops the blanked slots and rebuilds the
 * map, the only step where positions move. A missing or damaged file leaves the store empty and
 * modified, so the next Save replaces it.
 */
#include "store/TOffsetFile.h"

#include <algorithm>

#include "base/ByteCoding.h"
#include "platform/AtomicFile.h"

namespace sonvera {

void TOffsetFile::Open(const std::string& path) {
  path_ = path;
  Clear();
  modified_ = false;
  std::string bytes;
  // Both a failed read and a failed parse leave the store marked modified.
  if (!platform::ReadWholeFile(path_, bytes) || !DecodeFrom(bytes))
    modified_ = true;  // replaced at the next Save
}

void TOffsetFile::Clear() {
  entries_.clear();
  index_.clear();
  modified_ = true;
}

bool TOffsetFile::DecodeFrom(std::string_view bytes) {
  if (Parse(bytes)) return true;
  Clear();  // a damaged file keeps nothing, not the entries before the damage
  return false;
}

bool TOffsetFile::Parse(std::string_view bytes) {
  Clear();
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t size = bytes.size();
  if (size < kHeaderSize || GetLE<int32_t>(p) != kVersion) return false;
  const uint32_t count = GetLE<uint32_t>(p + 4);
  // Never trust the count for an allocation.
  entries_.reserve(std::min<size_t>(count, (size - kHeaderSize) / kEntryFixed));
  size_t pos = kHeaderSize;
  for (uint32_t i = 0; i < count; ++i) {
    // Each entry holds a key length in bytes, the UTF-16 key, an 8-byte size, a 4-byte date and
    // the stored prints. Every step checks that what it reads still fits.
    if (size - pos < kEntryFixed) return false;
    const uint32_t keyBytes = GetLE<uint32_t>(p + pos);
    pos += kKeyLengthSize;
    // An odd length cannot be whole UTF-16 units. The subtraction runs only after keyBytes is
    // known to fit, so it cannot wrap.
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
    entry.Prints.DecodeFrom(
        std::span<const uint8_t, TOffsetPrints::kStoredSize>(p + pos, TOffsetPrints::kStoredSize));
    pos += TOffsetPrints::kStoredSize;
    // Empty and repeated keys are read past but dropped; the first copy of a key wins.
    if (key.empty() || index_.contains(key)) continue;
    index_.emplace(key, entries_.size());
    entries_.emplace_back(std::move(key), entry);
  }
  modified_ = false;
  // Bytes left after the last counted entry fail the whole file.
  return pos == size;
}

std::string TOffsetFile::EncodeTo() const {
  std::string out;
  // index_ counts only live keys, so the stored count matches the entries written once blanked
  // keys are skipped.
  out.reserve(kHeaderSize + index_.size() * (kEntryFixed + 128));
  AppendLE<int32_t>(out, kVersion);
  AppendLE<uint32_t>(out, uint32_t(index_.size()));
  uint8_t prints[TOffsetPrints::kStoredSize];
  for (const auto& [key, e] : entries_) {
    if (key.empty()) continue;  // erased
    AppendLE<uint32_t>(out, uint32_t(2 * key.size()));
    for (char16_t unit : key) AppendLE<uint16_t>(out, unit);
    AppendLE<int64_t>(out, e.FileSize);
    AppendLE<int32_t>(out, e.FileDate);
    e.Prints.EncodeTo(prints);
    out.append(reinterpret_cast<const char*>(prints), sizeof prints);
  }
  return out;
}

const TOffsetPrints* TOffsetFile::Find(const std::u16string& key, int64_t size,
                                       int32_t date) const {
  const auto it = index_.find(key);
  if (it == index_.end()) return nullptr;
  const TEntry& e = entries_[it->second].second;
  // An entry whose size or date no longer match is treated as absent but kept.
  return e.FileSize == size && e.FileDate == date ? &e.Prints : nullptr;
}

void TOffsetFile::Put(const std::u16string& key, int64_t size, int32_t date,
                      const TOffsetPrints& prints) {
  // An empty key marks an erased slot, so it is never stored.
  if (key.empty()) return;
  modified_ = true;
  const auto it = index_.find(key);
  if (it != index_.end()) {
    entries_[it->second].second = TEntry{size, date, prints};
    return;
  }
  index_.emplace(key, entries_.size());
  entries_.emplace_back(key, TEntry{size, date, prints});
}

void TOffsetFile::Erase(const std::u16string& key) {
  const auto it = index_.find(key);
  if (it == index_.end()) return;
  // The slot stays, blank, until Save, so the other positions in index_ stay valid.
  entries_[it->second].first.clear();
  index_.erase(it);
  modified_ = true;
}

void TOffsetFile::Save() {
  platform::WriteFileAtomically(path_, EncodeTo());
  // Erased entries' places go once they are written out.
  std::erase_if(entries_, [](const auto& e) { return e.first.empty(); });
  index_.clear();
  // Compaction shifted the positions, so the map is rebuilt from the new order.
  for (size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first, i);
  modified_ = false;
}

}  // namespace sonvera
