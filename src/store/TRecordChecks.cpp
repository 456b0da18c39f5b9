/*
 * Keeps a 64-bit check per data-file place in a map and stores it as a log of 20-byte records.
 * Open reads the log through DecodeFrom. Put changes the map and queues a record in pending_ only
 * when a place's check is new or different. Save either appends pending_ or rewrites the sorted
 * map atomically. rewrite_ marks a disk file that cannot simply be appended to.
 */
#include "store/TRecordChecks.h"

#include <xxhash.h>

#include <algorithm>
#include <vector>

#include "base/ByteCoding.h"
#include "platform/AtomicFile.h"
#include "platform/Files.h"

namespace sonvera {
namespace {

constexpr std::string_view kMagic = "SVRC";
constexpr uint32_t kVersion = 1;

void AppendRecord(std::string& out, int64_t dataPos, uint64_t check) {
  const size_t start = out.size();
  AppendLE<int64_t>(out, dataPos);
  AppendLE<uint64_t>(out, check);
  // The FNV covers only the 16 bytes added from start, so EncodeTo can write records after its
  // header with the same routine.
  AppendLE<uint32_t>(out, Fnv1a32(std::string_view(out).substr(start)));
}

}  // namespace

uint64_t TRecordChecks::CheckOf(std::u16string_view key, std::span<const uint8_t> record) {
  // The record's hash seeds the key's: a seeded hash of a long input derives a secret of its own
  // each time, of a short one it does not.
  const uint64_t bytes = XXH3_64bits(record.data(), record.size());
  return XXH3_64bits_withSeed(key.data(), key.size() * sizeof(char16_t), bytes);
}

void TRecordChecks::Open(const std::string& path) {
  path_ = path;
  // Taken before reading, so a file that is present but damaged still counts as existing.
  existed_ = platform::FileExists(path);
  std::string bytes;
  if (!platform::ReadWholeFile(path, bytes) || !DecodeFrom(bytes)) Clear();
}

void TRecordChecks::Clear() {
  checks_.clear();
  pending_.clear();
  rewrite_ = true;
  diskSize_ = 0;
  diskRecords_ = 0;
}

bool TRecordChecks::DecodeFrom(std::string_view bytes) {
  Clear();
  if (bytes.size() < kHeaderSize || bytes.substr(0, 4) != kMagic ||
      GetLE<uint32_t>(reinterpret_cast<const uint8_t*>(bytes.data() + 4)) != kVersion)
    return false;
  size_t pos = kHeaderSize;
  // The header check keeps pos at or below the size. A trailing fragment of, say, 7 bytes stops
  // the loop with pos short of the size.
  for (; bytes.size() - pos >= kRecordSize; pos += kRecordSize) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + pos);
    if (GetLE<uint32_t>(p + 16) != Fnv1a32(bytes.substr(pos, 16))) break;
    checks_[GetLE<int64_t>(p)] = GetLE<uint64_t>(p + 8);
    ++diskRecords_;
  }
  // Appended to only when every byte was read as whole records.
  rewrite_ = pos != bytes.size();
  diskSize_ = bytes.size();
  return true;
}

const uint64_t* TRecordChecks::Find(int64_t dataPos) const {
  const auto it = checks_.find(dataPos);
  return it == checks_.end() ? nullptr : &it->second;
}

void TRecordChecks::Put(int64_t dataPos, uint64_t check) {
  const auto [it, added] = checks_.try_emplace(dataPos, check);
  // Storing an unchanged check queues nothing, so Modified stays false.
  if (!added && it->second == check) return;
  it->second = check;
  AppendRecord(pending_, dataPos, check);
}

void TRecordChecks::Retain(const std::unordered_set<int64_t>& used) {
  // There is no erase record, so forgotten places stay in the disk log until the next compaction.
  std::erase_if(checks_, [&](const auto& entry) { return !used.contains(entry.first); });
}

std::string TRecordChecks::EncodeTo() const {
  std::string out(kMagic);
  AppendLE<uint32_t>(out, kVersion);
  out.reserve(kHeaderSize + checks_.size() * kRecordSize);
  // In the order of the places: the same checks always make the same bytes.
  std::vector<std::pair<int64_t, uint64_t>> sorted(checks_.begin(), checks_.end());
  std::sort(sorted.begin(), sorted.end());
  for (const auto& [dataPos, check] : sorted) AppendRecord(out, dataPos, check);
  return out;
}

void TRecordChecks::Save() {
  const size_t records = diskRecords_ + pending_.size() / kRecordSize;
  // Example: with 100 checks, compaction starts above 264 records, so 200 on disk plus 70 pending
  // is rewritten.
  const bool compact = rewrite_ || records > 2 * checks_.size() + 64;
  // A failed append falls through to the whole rewrite.
  if (!compact && (pending_.empty() || platform::AppendDurably(path_, pending_, diskSize_))) {
    diskSize_ += pending_.size();
    diskRecords_ = records;
  } else {
    const std::string bytes = EncodeTo();
    platform::WriteFileAtomically(path_, bytes);
    diskSize_ = bytes.size();
    diskRecords_ = checks_.size();
    rewrite_ = false;
  }
  pending_.clear();
}

}  // namespace sonvera
