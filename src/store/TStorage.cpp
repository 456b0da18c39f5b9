#include "store/TStorage.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <filesystem>
#include <new>
#include <numeric>
#include <stdexcept>
#include <unordered_set>

#include "base/ByteCoding.h"
#include "base/ByteCursor.h"
#include "base/TextCodec.h"
#include "platform/AtomicFile.h"
#include "platform/Files.h"
#include "store/TFileRecord.h"
#include "store/TOffsetFile.h"
#include "store/TQualityFile.h"
#include "store/TRecordChecks.h"

namespace sonvera {
namespace {

static_assert(std::endian::native == std::endian::little, "the cache files are little-endian");

constexpr size_t kInitialKeys = 1000;
constexpr size_t kIndexHeader = 8;
constexpr size_t kEntryFixed = 12;  // key length + DataPos

void CreateFolderOf(const std::string& path) {
  const auto folder = std::filesystem::path(path).parent_path();
  if (!folder.empty()) platform::CreateFolders(folder.string());
}

}  // namespace

std::string TStorage::IndexPathFor(const std::string& name, bool batchMode,
                                   const std::string& cacheFolder) {
  if (!batchMode) return cacheFolder + name + ".idx";
  if (name.find_first_not_of(" \t") == std::string::npos)
    throw std::runtime_error("The cache path given with \"-db\" is empty.");
  const std::filesystem::path path(name);
  std::filesystem::path folder = path.parent_path();
  std::string stem = path.stem().string();
  const std::string file = path.filename().string();
  if (file.empty() || file == "." || file == "..") {
    folder = path;
    stem = "Sonvera";
  }
  if (!folder.empty()) {
    // A cache that can never be written is a failed run, not a silent slow one.
    if (const int error = platform::CreateFolders(folder.string()); error != 0)
      throw std::runtime_error("The cache folder " + folder.string() +
                               " cannot be created: " + platform::ErrnoText(error));
  }
  return (folder / stem).string() + ".idx";
}

TStorage::TStorage() = default;
TStorage::~TStorage() = default;

std::string TStorage::DataFileFor(const std::string& indexPath) {
  return std::filesystem::path(indexPath).replace_extension(".dat").string();
}

std::string TStorage::OffsetFileFor(const std::string& indexPath) {
  return std::filesystem::path(indexPath).replace_extension(".ofs").string();
}

std::string TStorage::QualityFileFor(const std::string& indexPath) {
  return std::filesystem::path(indexPath).replace_extension(".qal").string();
}

std::string TStorage::CheckFileFor(const std::string& indexPath) {
  return std::filesystem::path(indexPath).replace_extension(".chk").string();
}

std::string TStorage::TDamage::Text() const {
  std::string text;
  if (DroppedEntries > 0)
    text = std::to_string(DroppedEntries) +
           " damaged entries of the cache index were dropped (their records lay outside the "
           "data file or over each other)";
  if (FailedChecks > 0)
    text += (text.empty() ? "" : "; ") + std::to_string(FailedChecks) +
            " cache records failed their check";
  return text.empty() ? text
                      : "The cache was damaged: " + text + ". Their files were decoded again.";
}

void TStorage::Open(const std::string& indexPath, bool withOffsetPrints) {
  Close();
  indexFile_ = indexPath;
  dataFile_ = DataFileFor(indexPath);
  if (withOffsetPrints) {
    offsets_ = std::make_unique<TOffsetFile>();
    offsets_->Open(OffsetFileFor(indexPath));
  }
  quality_ = std::make_unique<TQualityFile>();
  quality_->Open(QualityFileFor(indexPath));
  checks_ = std::make_unique<TRecordChecks>();
  checks_->Open(CheckFileFor(indexPath));
  trustUnchecked_ = !checks_->Existed();
  damage_ = {};
  map_.Reserve(kInitialKeys);
  std::string bytes;
  const bool haveIndex = platform::IsRegularFile(indexFile_);
  const bool haveBoth = haveIndex && platform::IsRegularFile(dataFile_);
  const bool read = haveIndex && platform::ReadWholeFile(indexFile_, bytes) && LoadIndex(bytes);
  unreadable_ = haveIndex && (!read || !haveBoth);
  if (!haveBoth || !read || entries_.empty()) {
    StartNew();
    return;
  }
  file_ = std::make_unique<platform::TFileReader>(dataFile_);
  uint8_t version[4];
  if (!file_->IsOpen() || file_->Size() < 4 || !file_->ReadAt(0, version) ||
      GetLE<int32_t>(version) != kVersion) {
    // No record of this index can be found in that data file.
    damage_.DroppedEntries = entries_.size();
    unreadable_ = true;
    StartNew();
    return;
  }
  base_ = file_->Size();
  const size_t listed = entries_.size();
  DropDamagedEntries();
  LoadHeaders();
  // Without a key listed twice or a damaged entry, the files hold exactly this index.
  onDisk_ = listed == indexCount_ && entries_.size() == listed;
}

void TStorage::DropDamagedEntries() {
  std::vector<size_t> order(entries_.size());
  std::iota(order.begin(), order.end(), size_t(0));
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return entries_[a].second.DataPos < entries_[b].second.DataPos;
  });
  std::vector<bool> bad(entries_.size(), false);
  // The record reaching furthest so far: a record that starts before its end overlaps it, and
  // neither can be told to be the one the data holds.
  uint64_t end = 0;
  size_t furthest = entries_.size();
  for (const size_t i : order) {
    const int64_t pos = entries_[i].second.DataPos;
    if (!RecordFits(pos)) {
      bad[i] = true;
      continue;
    }
    if (furthest < entries_.size() && uint64_t(pos) < end) {
      bad[i] = true;
      bad[furthest] = true;
    }
    if (uint64_t(pos) + kRecordSize > end) {
      end = uint64_t(pos) + kRecordSize;
      furthest = i;
    }
  }
  size_t kept = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (bad[i]) continue;
    if (kept != i) entries_[kept] = std::move(entries_[i]);
    ++kept;
  }
  damage_.DroppedEntries += entries_.size() - kept;
  if (kept == entries_.size()) return;
  entries_.resize(kept);
  map_.Rebuild();
}

bool TStorage::LoadIndex(std::string_view bytes) {
  TByteCursor in(bytes);
  int32_t version = 0;
  uint32_t count = 0;
  if (!in.Get(version) || version != kVersion || !in.Get(count)) return false;
  indexCount_ = count;
  // Never trust the count for an allocation: each entry takes at least 12 bytes.
  entries_.reserve(std::min<size_t>(count, in.Left() / kEntryFixed));
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t keyBytes = 0;
    std::u16string key;
    TCacheEntry entry;
    if (!in.Get(keyBytes) || !in.GetUtf16(keyBytes, key) || !in.Get(entry.DataPos)) return false;
    if (key.empty() || map_.Contains(key)) continue;
    entries_.emplace_back(std::move(key), entry);
    map_.Add(entries_.size() - 1);
  }
  return true;
}

bool TStorage::RecordFits(int64_t dataPos) const {
  return dataPos >= 4 && uint64_t(dataPos) <= DataSize() &&
         DataSize() - uint64_t(dataPos) >= kRecordSize;
}

bool TStorage::ReadData(int64_t recordPos, size_t within, std::span<uint8_t> out) const {
  if (const auto it = rewritten_.find(recordPos); it != rewritten_.end()) {
    std::memcpy(out.data(), it->second.data() + within, out.size());
    return true;
  }
  const uint64_t at = uint64_t(recordPos) + within;
  if (at >= base_) {
    std::memcpy(out.data(), appended_.data() + (at - base_), out.size());
    return true;
  }
  return file_ && file_->ReadAt(at, out);
}

void TCacheEntry::EncodeHeaderTo(std::span<uint8_t, kHeaderSize> out) const {
  uint8_t* p = out.data();
  PutLE(p + kFileSizeAt, FileSize);
  PutLE(p + kFileDateAt, FileDate);
  p[kChannelsAt] = Channels;
  PutLE(p + kBitRateAt, BitRate);
  PutLE(p + kSampleRateAt, SampleRate);
  PutLE(p + kDurationAt, Duration);
  PutLE(p + kBitsPerSampleAt, BitsPerSample);
}

void TCacheEntry::DecodeHeaderFrom(std::span<const uint8_t, kHeaderSize> in) {
  const uint8_t* p = in.data();
  FileSize = GetLE<int64_t>(p + kFileSizeAt);
  FileDate = GetLE<int32_t>(p + kFileDateAt);
  Channels = p[kChannelsAt];
  BitRate = GetLE<int32_t>(p + kBitRateAt);
  SampleRate = GetLE<int32_t>(p + kSampleRateAt);
  Duration = GetLE<int32_t>(p + kDurationAt);
  BitsPerSample = GetLE<int32_t>(p + kBitsPerSampleAt);
}

void TStorage::LoadHeaders() {
  uint8_t header[kHeaderSize];
  for (auto& [key, e] : entries_) {
    // A record that does not lie wholly in the data file leaves the entry empty: never valid.
    if (!RecordFits(e.DataPos) || !ReadData(e.DataPos, 0, header)) continue;
    e.DecodeHeaderFrom(header);
    e.PrintPos = e.DataPos + int64_t(kHeaderSize);
  }
}

void TStorage::StartNew() {
  onDisk_ = false;
  map_.Clear();
  entries_.clear();
  file_.reset();
  base_ = 0;
  rewritten_.clear();
  appended_.assign(4, 0);
  PutLE<int32_t>(appended_.data(), kVersion);
  if (offsets_) offsets_->Clear();  // they belonged to the cache that is gone
  if (quality_) quality_->Clear();
  if (checks_) checks_->Clear();
  CreateFolderOf(dataFile_);
}

void TStorage::Close() {
  file_.reset();
  base_ = 0;
  rewritten_.clear();
  std::vector<uint8_t>().swap(appended_);
  map_.Release();
  entries_.clear();
  entries_.shrink_to_fit();
  offsets_.reset();
  quality_.reset();
  checks_.reset();
}

const TCacheEntry* TStorage::Find(const std::u16string& key) const {
  const std::optional<size_t> at = map_.Find(key);
  return at ? &entries_[*at].second : nullptr;
}

std::vector<std::string> TStorage::Keys() const {
  std::vector<std::string> keys;
  keys.reserve(entries_.size());
  for (const auto& entry : entries_) keys.push_back(Utf16ToUtf8(entry.first));
  return keys;
}

const TCacheEntry* TStorage::Lookup(const std::string& plainFullPath) const {
  return Find(Utf8ToUtf16(plainFullPath));
}

std::span<const uint8_t> TStorage::WriteRecord(int64_t offset, const TFileRecord& r,
                                               TCacheEntry& e) {
  e.DataPos = offset;
  e.FileSize = r.FileSize;
  e.FileDate = r.FileDate;
  e.Channels = r.Channels;
  e.BitRate = int32_t(r.BitRate);
  e.SampleRate = int32_t(r.SampleRate);
  e.Duration = int32_t(r.Duration);
  e.BitsPerSample = int32_t(r.BitsPerSample);
  e.PrintPos = e.DataPos + int64_t(kHeaderSize);
  uint8_t* p;
  if (uint64_t(offset) >= base_) {
    p = appended_.data() + (uint64_t(offset) - base_);
  } else {
    std::vector<uint8_t>& copy = rewritten_[offset];
    copy.resize(kRecordSize);
    p = copy.data();
  }
  e.EncodeHeaderTo(std::span<uint8_t, kHeaderSize>(p, kHeaderSize));
  r.FingerPrint->Write(
      std::span<uint8_t, TFingerPrint::kStreamSize>(p + kHeaderSize, TFingerPrint::kStreamSize));
  return {p, kRecordSize};
}

bool TStorage::Store(const TFileRecord& record) {
  if (!record.FingerPrint) return false;
  onDisk_ = false;
  try {
    std::u16string key = Utf8ToUtf16(record.PlainFullPath());
    if (const std::optional<size_t> at = map_.Find(key)) {
      TCacheEntry& entry = entries_[*at].second;
      // An entry whose record lay outside the data file (a damaged cache) gets a new one at the
      // end instead of a write far beyond it.
      int64_t offset = entry.DataPos;
      if (!RecordFits(entry.DataPos)) {
        offset = int64_t(DataSize());
        GrowAppended();
      }
      StoreSideFiles(key, record, offset, WriteRecord(offset, record, entry));
      return true;
    }
    const auto offset = int64_t(DataSize());
    GrowAppended();
    TCacheEntry entry;
    StoreSideFiles(key, record, offset, WriteRecord(offset, record, entry));
    entries_.emplace_back(std::move(key), entry);
    map_.Add(entries_.size() - 1);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TStorage::StoreSideFiles(const std::u16string& key, const TFileRecord& record, int64_t dataPos,
                              std::span<const uint8_t> bytes) {
  checks_->Put(dataPos, TRecordChecks::CheckOf(key, bytes));
  // The quality goes with the record (one measured before stays until the file changes).
  if (quality_ && record.Quality.Measured())
    quality_->Put(key, record.FileSize, record.FileDate, record.Quality);
  if (!offsets_) return;
  if (record.Offsets)
    offsets_->Put(key, record.FileSize, record.FileDate, *record.Offsets);
  else
    offsets_->Erase(key);
}

const TCacheEntry* TStorage::ValidEntry(const std::string& plainPath, int64_t size,
                                        int32_t date) const {
  const std::u16string key = Utf8ToUtf16(plainPath);
  const TCacheEntry* e = Find(key);
  if (e == nullptr || e->FileSize != size || e->FileDate != date) return nullptr;
  // Without its offset prints the file is decoded again, which makes them.
  if (offsets_ && offsets_->Find(key, size, date) == nullptr) return nullptr;
  return e;
}

bool TStorage::ReadCheckedRecord(const std::u16string& key, const TCacheEntry& e,
                                 std::span<uint8_t> out) const {
  // The record must lie wholly in the data file (checked first: a damaged DataPos may be near
  // the largest number) and have had its header read or written.
  if (!RecordFits(e.DataPos) || e.PrintPos != e.DataPos + int64_t(kHeaderSize) ||
      !ReadData(e.DataPos, 0, out))
    return false;
  const uint64_t hash = TRecordChecks::CheckOf(key, out);
  const uint64_t* check = checks_ ? checks_->Find(e.DataPos) : nullptr;
  if (check != nullptr ? *check == hash : trustUnchecked_) {
    if (check == nullptr && checks_) checks_->Put(e.DataPos, hash);
    return true;
  }
  ++damage_.FailedChecks;
  return false;
}

std::unique_ptr<TFileRecord> TStorage::RecordFor(const std::string& path, const TCacheEntry& e,
                                                 bool keepExpanded) const {
  auto record = std::make_unique<TFileRecord>(path, true);
  const std::u16string key = Utf8ToUtf16(record->PlainFullPath());
  // The check is the entry's own (the record may be made for another path, a copy of the file).
  const std::u16string* checkKey = &key;
  if (Find(key) != &e)
    for (const auto& [k, entry] : entries_)
      if (&entry == &e) checkKey = &k;
  std::array<uint8_t, kRecordSize> bytes;
  if (!ReadCheckedRecord(*checkKey, e, bytes)) return nullptr;
  record->FingerPrint->Read(std::span<const uint8_t, TFingerPrint::kStreamSize>(
      bytes.data() + kHeaderSize, TFingerPrint::kStreamSize));
  record->FileSize = e.FileSize;
  record->FileDate = e.FileDate;
  record->Channels = e.Channels;
  record->BitRate = uint32_t(e.BitRate);
  record->SampleRate = uint32_t(e.SampleRate);
  record->Duration = uint32_t(e.Duration);
  record->BitsPerSample = uint32_t(e.BitsPerSample);
  if (offsets_) {
    const TOffsetPrints* prints = offsets_->Find(key, e.FileSize, e.FileDate);
    if (prints != nullptr) record->Offsets = std::make_unique<TOffsetPrints>(*prints);
  }
  if (quality_) {
    const TQuality* quality = quality_->Find(key, e.FileSize, e.FileDate);
    if (quality != nullptr) record->Quality = *quality;
  }
  // A cache opened with offset prints serves the tolerant match, which also shifts whole frames.
  record->PackFingerPrint(/*dropExpanded=*/!keepExpanded, /*withShifts=*/offsets_ != nullptr);
  return record;
}

bool TStorage::StoreQuality(const std::string& plainPath, int64_t size, int32_t date,
                            const TQuality& quality) {
  const std::u16string key = Utf8ToUtf16(plainPath);
  const TCacheEntry* e = Find(key);
  if (e == nullptr || e->FileSize != size || e->FileDate != date || !quality_) return false;
  quality_->Put(key, size, date, quality);
  return true;
}

bool TStorage::LoadFingerPrint(TFileRecord& record) const {
  const std::u16string key = Utf8ToUtf16(record.PlainFullPath());
  const TCacheEntry* e = Find(key);
  std::array<uint8_t, kRecordSize> bytes;
  if (e == nullptr || !ReadCheckedRecord(key, *e, bytes)) return false;
  if (!record.FingerPrint) record.FingerPrint = std::make_unique<TFingerPrint>();
  record.FingerPrint->Read(std::span<const uint8_t, TFingerPrint::kStreamSize>(
      bytes.data() + kHeaderSize, TFingerPrint::kStreamSize));
  return true;
}

void TStorage::GrowAppended() {
  // Room for a whole backlog at once: doubling on the way would hold the old and the new
  // buffer together, and the allocator keeps the freed ones, so a cold scan's peak memory grew
  // to several times the backlog.
  const size_t backlog = 4 + kFlushRecords * kRecordSize;
  if (appended_.capacity() < backlog && appended_.size() + kRecordSize <= backlog)
    appended_.reserve(backlog);
  appended_.resize(appended_.size() + kRecordSize);
}

uint64_t TStorage::SideFileBytesWritten() const {
  return (offsets_ ? offsets_->BytesWritten() : 0) + (quality_ ? quality_->BytesWritten() : 0);
}

void TStorage::SaveQuality() {
  if (quality_ && quality_->Modified()) quality_->Save();
}

void TStorage::SaveWhenLarge(size_t threshold) {
  if (PendingRecords() >= threshold) Save();
}

void TStorage::Save() {
  // Data first: an old index over new data still finds each file's own record, as records
  // only grow at the end or are rewritten in place. A cache that has not changed since it was
  // read is not written again (a warm scan of a large library would copy gigabytes).
  if (!onDisk_) {
    std::string index;
    size_t bytes = kIndexHeader;
    for (const auto& [key, e] : entries_) bytes += kEntryFixed + 2 * key.size();
    index.reserve(bytes);
    AppendLE<int32_t>(index, kVersion);
    AppendLE<uint32_t>(index, uint32_t(entries_.size()));
    for (const auto& [key, e] : entries_) {
      AppendLE<uint32_t>(index, uint32_t(2 * key.size()));
      for (char16_t unit : key) AppendLE<uint16_t>(index, unit);
      AppendLE<int64_t>(index, e.DataPos);
    }
    platform::TAtomicWriter data(dataFile_);
    if (file_ && base_ > 0) data.CopyFrom(*file_, base_);
    for (const auto& [pos, record] : rewritten_) data.WriteAt(uint64_t(pos), record);
    data.WriteAt(base_, appended_);
    uint8_t version[4];
    PutLE<int32_t>(version, kVersion);
    data.WriteAt(0, version);
    data.Commit();
    platform::WriteFileAtomically(indexFile_, index);
    // The saved file now holds everything.
    file_ = std::make_unique<platform::TFileReader>(dataFile_);
    base_ = file_->IsOpen() ? file_->Size() : 0;
    rewritten_.clear();
    std::vector<uint8_t>().swap(appended_);  // the memory goes back, not only the contents
    onDisk_ = true;
  }
  if (offsets_) {
    // Prints of files the cache no longer holds are not kept.
    offsets_->Retain([&](const std::u16string& key) { return map_.Contains(key); });
    if (offsets_->Modified()) offsets_->Save();
  }
  if (quality_) {
    quality_->Retain([&](const std::u16string& key) { return map_.Contains(key); });
    SaveQuality();
  }
  if (checks_) {
    std::unordered_set<int64_t> used;
    used.reserve(entries_.size());
    for (const auto& [key, e] : entries_) used.insert(e.DataPos);
    checks_->Retain(used);
    if (checks_->Modified()) checks_->Save();
  }
  if (base_ < 4)
    throw std::runtime_error("The cache file \"" + dataFile_ + "\" cannot be read back.");
}

}  // namespace sonvera
