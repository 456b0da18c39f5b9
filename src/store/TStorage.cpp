#include "store/TStorage.h"

#include <bit>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>

#include "base/ByteCoding.h"
#include "base/TextCodec.h"
#include "platform/AtomicFile.h"
#include "platform/Files.h"
#include "store/TDImage.h"
#include "store/TOffsetFile.h"
#include "store/TQualityFile.h"

namespace sonvera {
namespace {

static_assert(std::endian::native == std::endian::little, "the cache files are little-endian");

constexpr size_t kInitialKeys = 1000;
constexpr size_t kIndexHeader = 8;
constexpr size_t kEntryFixed = 12;  // key length + DataPos

void CreateFolderOf(const std::string& path) {
  const auto folder = std::filesystem::path(path).parent_path();
  std::error_code ec;
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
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
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // A cache that can never be written is a failed run, not a silent slow one.
    if (!std::filesystem::is_directory(folder, ec))
      throw std::runtime_error("The cache folder " + folder.string() + " cannot be created" +
                               (ec ? ": " + ec.message() : std::string()) + ".");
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
  map_.reserve(kInitialKeys);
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
  if (file_->IsOpen() && file_->Size() >= 4 && file_->ReadAt(0, version)) {
    base_ = file_->Size();
    if (GetLE<int32_t>(version) == kVersion) LoadHeaders();
  } else {
    file_.reset();
    base_ = 0;
    appended_.assign(4, 0);  // the version, written at Save
  }
}

bool TStorage::LoadIndex(std::string_view bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t size = bytes.size();
  if (size < kIndexHeader || GetLE<int32_t>(p) != kVersion) return false;
  const uint32_t count = GetLE<uint32_t>(p + 4);
  // Never trust the count for an allocation: each entry takes at least 12 bytes.
  entries_.reserve(std::min<size_t>(count, (size - kIndexHeader) / kEntryFixed));
  size_t pos = kIndexHeader;
  for (uint32_t i = 0; i < count; ++i) {
    if (size - pos < 4) return false;
    const uint32_t keyBytes = GetLE<uint32_t>(p + pos);
    pos += 4;
    if (keyBytes % 2 != 0 || keyBytes > size - pos || size - pos - keyBytes < 8) return false;
    std::u16string key(keyBytes / 2, u'\0');
    for (size_t k = 0; k < key.size(); ++k) key[k] = char16_t(GetLE<uint16_t>(p + pos + 2 * k));
    pos += keyBytes;
    THashImage entry;
    entry.DataPos = GetLE<int64_t>(p + pos);
    pos += 8;
    if (key.empty() || map_.contains(key)) continue;
    map_.emplace(key, entries_.size());
    entries_.emplace_back(std::move(key), entry);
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

void THashImage::EncodeHeaderTo(std::span<uint8_t, kHeaderSize> out) const {
  uint8_t* p = out.data();
  PutLE(p + kFileSizeAt, FileSize);
  PutLE(p + kFileDateAt, FileDate);
  p[kChannelsAt] = Channels;
  PutLE(p + kBitRateAt, BitRate);
  PutLE(p + kSampleRateAt, SampleRate);
  PutLE(p + kDurationAt, Duration);
  PutLE(p + kBitsPerSampleAt, BitsPerSample);
}

void THashImage::DecodeHeaderFrom(std::span<const uint8_t, kHeaderSize> in) {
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
  entries_.clear();
  map_.clear();
  file_.reset();
  base_ = 0;
  rewritten_.clear();
  appended_.assign(4, 0);
  PutLE<int32_t>(appended_.data(), kVersion);
  if (offsets_) offsets_->Clear();  // they belonged to the cache that is gone
  if (quality_) quality_->Clear();
  CreateFolderOf(dataFile_);
}

void TStorage::Close() {
  file_.reset();
  base_ = 0;
  rewritten_.clear();
  std::vector<uint8_t>().swap(appended_);
  entries_.clear();
  entries_.shrink_to_fit();
  std::unordered_map<std::u16string, size_t>().swap(map_);
  offsets_.reset();
  quality_.reset();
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

void TStorage::WriteRecord(int64_t offset, const TDImage& r, THashImage& e) {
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
      int64_t offset = entry.DataPos;
      if (!RecordFits(entry.DataPos)) {
        offset = int64_t(DataSize());
        GrowAppended();
      }
      WriteRecord(offset, record, entry);
      StoreSideFiles(key, record);
      return true;
    }
    const auto offset = int64_t(DataSize());
    GrowAppended();
    THashImage entry;
    WriteRecord(offset, record, entry);
    StoreSideFiles(key, record);
    map_.emplace(key, entries_.size());
    entries_.emplace_back(std::move(key), entry);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TStorage::StoreSideFiles(const std::u16string& key, const TDImage& record) {
  // The quality goes with the record (one measured before stays until the file changes).
  if (quality_ && record.Quality.Measured())
    quality_->Put(key, record.FileSize, record.FileDate, record.Quality);
  if (!offsets_) return;
  if (record.Offsets)
    offsets_->Put(key, record.FileSize, record.FileDate, *record.Offsets);
  else
    offsets_->Erase(key);
}

const THashImage* TStorage::ValidEntry(const std::string& plainPath, int64_t size,
                                       int32_t date) const {
  const std::u16string key = Utf8ToUtf16(plainPath);
  const THashImage* e = Find(key);
  if (e == nullptr || e->FileSize != size || e->FileDate != date) return nullptr;
  // Without its offset prints the file is decoded again, which makes them.
  if (offsets_ && offsets_->Find(key, size, date) == nullptr) return nullptr;
  return e;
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
  if (offsets_) {
    const TOffsetPrints* prints =
        offsets_->Find(Utf8ToUtf16(record->PlainFullPath()), e.FileSize, e.FileDate);
    if (prints != nullptr) record->Offsets = std::make_unique<TOffsetPrints>(*prints);
  }
  if (quality_) {
    const TQuality* quality =
        quality_->Find(Utf8ToUtf16(record->PlainFullPath()), e.FileSize, e.FileDate);
    if (quality != nullptr) record->Quality = *quality;
  }
  record->PackFingerPrint(/*dropExpanded=*/true);
  return record;
}

bool TStorage::StoreQuality(const std::string& plainPath, int64_t size, int32_t date,
                            const TQuality& quality) {
  const std::u16string key = Utf8ToUtf16(plainPath);
  const THashImage* e = Find(key);
  if (e == nullptr || e->FileSize != size || e->FileDate != date || !quality_) return false;
  quality_->Put(key, size, date, quality);
  return true;
}

void TStorage::LoadFingerPrint(TDImage& record) const {
  const THashImage* e = Lookup(record.PlainFullPath());
  // The record must lie wholly in the data file (checked first: a damaged DataPos may be near
  // the largest number) and have had its header read or written.
  if (e == nullptr || !RecordFits(e->DataPos) || e->PrintPos != e->DataPos + int64_t(kHeaderSize))
    return;
  std::array<uint8_t, TFingerPrint::kStreamSize> bytes;
  if (!ReadData(e->DataPos, kHeaderSize, bytes)) return;
  if (!record.FingerPrint) record.FingerPrint = std::make_unique<TFingerPrint>();
  record.FingerPrint->Read(bytes);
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
  // Data first: an old index over new data still finds each file's own record, as records
  // only grow at the end or are rewritten in place.
  {
    platform::TAtomicWriter data(dataFile_);
    if (file_ && base_ > 0) data.CopyFrom(*file_, base_);
    for (const auto& [pos, record] : rewritten_) data.WriteAt(uint64_t(pos), record);
    data.WriteAt(base_, appended_);
    uint8_t version[4];
    PutLE<int32_t>(version, kVersion);
    data.WriteAt(0, version);
    data.Commit();
  }
  platform::WriteFileAtomically(indexFile_, index);
  // The saved file now holds everything.
  file_ = std::make_unique<platform::TFileReader>(dataFile_);
  base_ = file_->IsOpen() ? file_->Size() : 0;
  rewritten_.clear();
  std::vector<uint8_t>().swap(appended_);  // the memory goes back, not only the contents
  if (offsets_) {
    // Prints of files the cache no longer holds are not kept.
    offsets_->Retain([&](const std::u16string& key) { return map_.contains(key); });
    if (offsets_->Modified()) offsets_->Save();
  }
  if (quality_) {
    quality_->Retain([&](const std::u16string& key) { return map_.contains(key); });
    SaveQuality();
  }
  if (base_ < 4)
    throw std::runtime_error("The cache file \"" + dataFile_ + "\" cannot be read back.");
}

}  // namespace sonvera
