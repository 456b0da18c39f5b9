#include "store/TStorage.h"

#include <bit>
#include <cstring>
#include <filesystem>
#include <new>

#include "platform/AtomicFile.h"
#include "shell/TextCodec.h"
#include "store/TDImage.h"

namespace sonvera {
namespace {

static_assert(std::endian::native == std::endian::little, "the cache files are little-endian");

constexpr size_t kInitialKeys = 1000;
constexpr size_t kIndexHeader = 8;
constexpr size_t kEntryFixed = 12;  // key length + DataPos

template <class T>
T Get(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class T>
void Put(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}
template <class T>
void Append(std::string& out, T v) {
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

std::string_view AsText(const std::vector<uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool IsRegularFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

void CreateFolderOf(const std::string& path) {
  const auto folder = std::filesystem::path(path).parent_path();
  std::error_code ec;
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
}

}  // namespace

std::string TStorage::IndexPathFor(const std::string& name, bool batchMode,
                                   const std::string& cacheFolder) {
  if (!batchMode) return cacheFolder + name + ".idx";
  const std::filesystem::path path(name);
  const std::filesystem::path folder = path.parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
  }
  return (folder / path.stem()).string() + ".idx";
}

void TStorage::Open(const std::string& indexPath) {
  Close();
  indexFile_ = indexPath;
  dataFile_ = std::filesystem::path(indexPath).replace_extension(".dat").string();
  map_.reserve(kInitialKeys);
  std::string bytes;
  const bool haveBoth = IsRegularFile(indexFile_) && IsRegularFile(dataFile_);
  if (!haveBoth || !platform::ReadWholeFile(indexFile_, bytes) || !LoadIndex(bytes) ||
      entries_.empty()) {
    StartNew();
    return;
  }
  if (!platform::ReadWholeFile(dataFile_, data_) || data_.size() < 4) data_.assign(4, 0);
  if (Get<int32_t>(data_.data()) == kVersion) LoadHeaders();
  Put<int32_t>(data_.data(), kVersion);
}

bool TStorage::LoadIndex(std::string_view bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t size = bytes.size();
  if (size < kIndexHeader || Get<int32_t>(p) != kVersion) return false;
  const uint32_t count = Get<uint32_t>(p + 4);
  // Never trust the count for an allocation: each entry takes at least 12 bytes.
  entries_.reserve(std::min<size_t>(count, (size - kIndexHeader) / kEntryFixed));
  size_t pos = kIndexHeader;
  for (uint32_t i = 0; i < count; ++i) {
    if (size - pos < 4) return false;
    const uint32_t keyBytes = Get<uint32_t>(p + pos);
    pos += 4;
    if (keyBytes % 2 != 0 || keyBytes > size - pos || size - pos - keyBytes < 8) return false;
    std::u16string key(keyBytes / 2, u'\0');
    std::memcpy(key.data(), p + pos, keyBytes);
    pos += keyBytes;
    THashImage entry;
    entry.DataPos = Get<int64_t>(p + pos);
    pos += 8;
    if (key.empty() || map_.contains(key)) continue;
    map_.emplace(key, entries_.size());
    entries_.emplace_back(std::move(key), entry);
  }
  return true;
}

bool TStorage::RecordFits(int64_t dataPos) const {
  return dataPos >= 4 && uint64_t(dataPos) <= data_.size() &&
         data_.size() - uint64_t(dataPos) >= kRecordSize;
}

void TStorage::LoadHeaders() {
  for (auto& [key, e] : entries_) {
    // A record that does not lie wholly in the data file leaves the entry empty: never valid.
    if (!RecordFits(e.DataPos)) continue;
    const uint8_t* p = data_.data() + e.DataPos;
    e.FileSize = Get<int64_t>(p);
    e.FileDate = Get<int32_t>(p + 8);
    e.Channels = p[12];
    e.BitRate = Get<int32_t>(p + 13);
    e.SampleRate = Get<int32_t>(p + 17);
    e.Duration = Get<int32_t>(p + 21);
    e.BitsPerSample = Get<int32_t>(p + 25);
    e.PrintPos = e.DataPos + int64_t(kHeaderSize);
  }
}

void TStorage::StartNew() {
  entries_.clear();
  map_.clear();
  data_.assign(4, 0);
  Put<int32_t>(data_.data(), kVersion);
  CreateFolderOf(dataFile_);
}

void TStorage::Close() {
  std::vector<uint8_t>().swap(data_);
  entries_.clear();
  entries_.shrink_to_fit();
  std::unordered_map<std::u16string, size_t>().swap(map_);
}

const THashImage* TStorage::Find(const std::u16string& key) const {
  const auto it = map_.find(key);
  return it == map_.end() ? nullptr : &entries_[it->second].second;
}

std::vector<std::string> TStorage::Keys() const {
  std::vector<std::string> keys;
  keys.reserve(entries_.size());
  for (const auto& entry : entries_) keys.push_back(Utf16ToUtf8(entry.first));
  return keys;
}

const THashImage* TStorage::Lookup(const std::string& plainFullPath) const {
  return Find(Utf8ToUtf16(plainFullPath));
}

void TStorage::WriteRecord(size_t offset, const TDImage& r, THashImage& e) {
  e.DataPos = int64_t(offset);
  e.FileSize = r.FileSize;
  e.FileDate = r.FileDate;
  e.Channels = r.Channels;
  e.BitRate = int32_t(r.BitRate);
  e.SampleRate = int32_t(r.SampleRate);
  e.Duration = int32_t(r.Duration);
  e.BitsPerSample = int32_t(r.BitsPerSample);
  e.PrintPos = e.DataPos + int64_t(kHeaderSize);
  uint8_t* p = data_.data() + offset;
  Put<int64_t>(p, e.FileSize);
  Put<int32_t>(p + 8, e.FileDate);
  p[12] = e.Channels;
  Put<int32_t>(p + 13, e.BitRate);
  Put<int32_t>(p + 17, e.SampleRate);
  Put<int32_t>(p + 21, e.Duration);
  Put<int32_t>(p + 25, e.BitsPerSample);
  r.FingerPrint->Write(
      std::span<uint8_t, TFingerPrint::kStreamSize>(p + kHeaderSize, TFingerPrint::kStreamSize));
}

bool TStorage::Store(const TDImage& record) {
  if (!record.FingerPrint) return false;
  try {
    std::u16string key = Utf8ToUtf16(record.PlainFullPath());
    const auto it = map_.find(key);
    if (it != map_.end()) {
      THashImage& entry = entries_[it->second].second;
      // An entry whose record lay outside the data file (a damaged cache) gets a new one at the
      // end instead of a write far beyond it.
      size_t offset = size_t(entry.DataPos);
      if (!RecordFits(entry.DataPos)) {
        offset = data_.size();
        data_.resize(offset + kRecordSize);
      }
      WriteRecord(offset, record, entry);
      return true;
    }
    const size_t offset = data_.size();
    data_.resize(offset + kRecordSize);
    THashImage entry;
    WriteRecord(offset, record, entry);
    map_.emplace(key, entries_.size());
    entries_.emplace_back(std::move(key), entry);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::unique_ptr<TDImage> TStorage::RecordFor(const std::string& path, const THashImage& e) const {
  auto record = std::make_unique<TDImage>(path, true);
  record->FileSize = e.FileSize;
  record->FileDate = e.FileDate;
  record->Channels = e.Channels;
  record->BitRate = uint32_t(e.BitRate);
  record->SampleRate = uint32_t(e.SampleRate);
  record->Duration = uint32_t(e.Duration);
  record->BitsPerSample = uint32_t(e.BitsPerSample);
  LoadFingerPrint(*record);
  record->PackFingerPrint(/*dropExpanded=*/true);
  return record;
}

void TStorage::LoadFingerPrint(TDImage& record) const {
  const THashImage* e = Lookup(record.PlainFullPath());
  // The record must lie wholly in the data file (checked first: a damaged DataPos may be near
  // the largest number) and have had its header read or written.
  if (e == nullptr || !RecordFits(e->DataPos) || e->PrintPos != e->DataPos + int64_t(kHeaderSize))
    return;
  if (!record.FingerPrint) record.FingerPrint = std::make_unique<TFingerPrint>();
  record.FingerPrint->Read(std::span<const uint8_t, TFingerPrint::kStreamSize>(
      data_.data() + e->PrintPos, TFingerPrint::kStreamSize));
}

void TStorage::Save() {
  if (data_.size() < 4) data_.assign(4, 0);
  Put<int32_t>(data_.data(), kVersion);
  std::string index;
  size_t bytes = kIndexHeader;
  for (const auto& [key, e] : entries_) bytes += kEntryFixed + 2 * key.size();
  index.reserve(bytes);
  Append<int32_t>(index, kVersion);
  Append<uint32_t>(index, uint32_t(entries_.size()));
  for (const auto& [key, e] : entries_) {
    Append<uint32_t>(index, uint32_t(2 * key.size()));
    index.append(reinterpret_cast<const char*>(key.data()), 2 * key.size());
    Append<int64_t>(index, e.DataPos);
  }
  // Data first: an old index over new data still finds each file's own record, as records
  // only grow at the end or are rewritten in place.
  platform::WriteFileAtomically(dataFile_, AsText(data_));
  platform::WriteFileAtomically(indexFile_, index);
}

}  // namespace sonvera
