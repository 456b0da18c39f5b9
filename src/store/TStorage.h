#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "store/TKeyIndex.h"

namespace sonvera {

namespace platform {
class TFileReader;
}
class TFileRecord;
struct TQuality;
template <class TValue>
class TSideFile;
class TOffsetPrints;
class TRecordChecks;
using TOffsetFile = TSideFile<TOffsetPrints>;
using TQualityFile = TSideFile<TQuality>;

// One cache entry: where the file's record lies in the data file and the record's header.
struct TCacheEntry {
  // The record header: the first kHeaderSize bytes of a record, little-endian, no padding.
  static constexpr size_t kFileSizeAt = 0;        // 8
  static constexpr size_t kFileDateAt = 8;        // 4
  static constexpr size_t kChannelsAt = 12;       // 1
  static constexpr size_t kBitRateAt = 13;        // 4
  static constexpr size_t kSampleRateAt = 17;     // 4
  static constexpr size_t kDurationAt = 21;       // 4
  static constexpr size_t kBitsPerSampleAt = 25;  // 4
  static constexpr size_t kHeaderSize = 29;

  void EncodeHeaderTo(std::span<uint8_t, kHeaderSize> out) const;
  void DecodeHeaderFrom(std::span<const uint8_t, kHeaderSize> in);

  int64_t DataPos = 0;
  int64_t PrintPos = 0;  // DataPos + 29 once read or written
  int64_t FileSize = 0;
  int32_t FileDate = 0;
  uint8_t Channels = 0;
  int32_t BitRate = 0;
  int32_t SampleRate = 0;
  int32_t Duration = 0;
  int32_t BitsPerSample = 0;
};

// The fingerprint cache: a named pair of files kept whole in memory while open and written back
// whole by Save. Keys are PlainFullPath as UTF-16 code units, matched exactly.
//
// Index file ".idx", little-endian, no padding:
//   0  4  version (2)
//   4  4  entry count
//   8  …  entries: key length in bytes (4, unsigned, twice the UTF-16 code units), the key's
//         code units (no terminator), DataPos (8, signed)
// Data file ".dat", little-endian, no padding:
//   0  4  version (2)
//   4  …  records of 5953 bytes at their DataPos: FileSize (8), FileDate (4), Channels (1),
//         BitRate (4), SampleRate (4), Duration (4), BitsPerSample (4), then the fingerprint's
//         5924-byte stream form
// Records are appended when a file is first stored and rewritten in place after that.
// Each record's check (an XXH3 of its bytes and key) is kept in "<cache>.chk" (see
// TRecordChecks), where older versions, which share these two files, do not look.
//
// Nothing read is trusted: Open drops the entries whose record does not lie wholly in the data
// file or overlaps another's (so that no store ever writes over another file's record), and a
// record is used only when its check matches (a cache without any check file, from an older
// version, has its records' checks made as they are first read). A dropped entry or a failed
// check counts as damage (see Damage): its file is decoded again, and the next Save writes a
// sound index.
//
// The index lives in memory; the data file stays on disk and records are read from it when
// needed, so an open cache costs memory for its entries, not for its fingerprints. Records
// stored since the last Save (new ones, and rewrites of old ones) are held in memory until Save
// writes the new data file: the old contents copied, the rewrites applied, the new records
// appended.
//
// Not thread-safe: callers hold the cache lock.
class TStorage {
 public:
  static constexpr int32_t kVersion = 2;
  static constexpr size_t kHeaderSize = TCacheEntry::kHeaderSize;
  static constexpr size_t kRecordSize = kHeaderSize + 5924;  // the header, then the stream form

  TStorage();
  ~TStorage();
  TStorage(const TStorage&) = delete;
  TStorage& operator=(const TStorage&) = delete;

  // The entry of a file when it is still valid: stored for this path with this size and date
  // (and, with offset prints, holding them for that size and date too).
  const TCacheEntry* ValidEntry(const std::string& plainPath, int64_t size, int32_t date) const;

  // The index file of a cache: in window mode the cache folder followed by the cache name and
  // ".idx"; in batch mode the name is a path, whose folder is created when missing, and the
  // index is that folder + the file name without its extension + ".idx". A batch path that names
  // a folder ("dir/", ".", "..") holds the cache "Sonvera" there; an empty one throws
  // std::runtime_error (the data file's name is the index's with ".dat", so neither name may be
  // a bare extension).
  static std::string IndexPathFor(const std::string& name, bool batchMode,
                                  const std::string& cacheFolder);
  // The cache every scan uses until the user picks another, and whether a name can be one (a
  // file name without the characters no file name may hold on any system users share caches
  // with).
  static constexpr std::string_view kDefaultName = "Default";
  static bool ValidName(std::string_view name) {
    return name.find_first_of("\"*/:<>?\\|") == std::string_view::npos;
  }

  // Reads both files. Never fails: a missing, short, damaged or wrong-version index starts a
  // new, empty cache (its folder is created), replaced on disk at the next Save. Counts and
  // offsets read from the files are checked against what the files hold.
  // withOffsetPrints (the tolerant match) opens the offset print file beside them too (see
  // TOffsetFile): an entry is then valid only with its offset prints, records carry them, and
  // Store and Save keep them. Without it that file is neither read nor written.
  // The true quality of the files is kept beside them too ("<cache>.qal", see TQualityFile):
  // records carry it, Store keeps it when measured, StoreQuality adds it later.
  void Open(const std::string& indexPath, bool withOffsetPrints = false);
  // Frees everything without saving.
  void Close();

  const TCacheEntry* Lookup(const std::string& plainFullPath) const;
  // What Open and reading found damaged since Open: index entries dropped (their record outside
  // the data file or overlapping another's), and records that failed their check or had none.
  struct TDamage {
    size_t DroppedEntries = 0;
    size_t FailedChecks = 0;
    bool Any() const { return DroppedEntries + FailedChecks > 0; }
    // For the user: "2 damaged entries of the cache were dropped, ...; their files were
    // decoded again." ("" when there was none).
    std::string Text() const;
  };
  TDamage Damage() const { return damage_; }
  // Stores the record's header fields and fingerprint (and, with offset prints, its offset
  // prints, or forgets the old ones when it has none); false when that failed (no fingerprint,
  // out of memory).
  bool Store(const TFileRecord& record);
  // A record for the file at path made from its valid entry: the header fields and the stored
  // fingerprint (size and date are the entry's, which a valid entry shares with the file);
  // nullptr when the stored record fails its check (the file must be decoded again).
  // keepExpanded keeps the fingerprint's stored form beside the packed one.
  std::unique_ptr<TFileRecord> RecordFor(const std::string& path, const TCacheEntry& entry,
                                         bool keepExpanded = false) const;
  // Keeps the true quality measured for a file the cache holds with this size and date; false
  // when it holds no such entry.
  bool StoreQuality(const std::string& plainPath, int64_t size, int32_t date,
                    const TQuality& quality);
  // Writes the quality file alone when it changed (atomically; throws as Save does), so that
  // qualities measured after a scan need no rewrite of the data file.
  void SaveQuality();
  // Bytes written to the side files (offset prints, quality) since Open.
  uint64_t SideFileBytesWritten() const;
  // Reads the stored fingerprint of the record's key into its FingerPrint (made when missing);
  // false, and nothing read, without an entry whose record lies wholly in the data file and
  // passes its check.
  bool LoadFingerPrint(TFileRecord& record) const;
  // Replaces both files, each atomically (temporary file, flush, rename), the data file first,
  // then the offset print file when open and changed. Throws std::runtime_error when a file
  // cannot be written.
  void Save();

  // Records stored since the last Save (held in memory until then).
  size_t PendingRecords() const { return appended_.size() / kRecordSize + rewritten_.size(); }
  // Saves once that many records are pending, so that a long cold scan holds at most a few
  // thousand records in memory (and a crash keeps what was saved). Throws as Save does.
  static constexpr size_t kFlushRecords = 4096;
  void SaveWhenLarge(size_t threshold = kFlushRecords);

  size_t Count() const { return entries_.size(); }
  // Open found an index it could not read (or one without its data file) and started anew.
  bool Unreadable() const { return unreadable_; }
  // The keys (PlainFullPath) in the order first stored.
  std::vector<std::string> Keys() const;
  const std::string& IndexFile() const { return indexFile_; }
  const std::string& DataFile() const { return dataFile_; }
  // The data file and the offset print file beside an index file.
  static std::string DataFileFor(const std::string& indexPath);
  static std::string OffsetFileFor(const std::string& indexPath);
  static std::string QualityFileFor(const std::string& indexPath);
  static std::string CheckFileFor(const std::string& indexPath);

 private:
  void StartNew();
  bool LoadIndex(std::string_view bytes);
  void LoadHeaders();
  // Drops the entries whose record does not lie wholly in the data file or overlaps another's.
  void DropDamagedEntries();
  // Reads the record of the key's entry whole, when it lies in the data and passes its check.
  bool ReadCheckedRecord(const std::u16string& key, const TCacheEntry& entry,
                         std::span<uint8_t> out) const;
  bool RecordFits(int64_t dataPos) const;
  uint64_t DataSize() const { return base_ + appended_.size(); }
  // Reads bytes of the data stream at offset, wherever they are held now.
  bool ReadData(int64_t recordPos, size_t within, std::span<uint8_t> out) const;
  // Writes the record's bytes at offset and answers them.
  std::span<const uint8_t> WriteRecord(int64_t offset, const TFileRecord& record,
                                       TCacheEntry& entry);
  // One more record's room at the end of the appended records.
  void GrowAppended();
  void StoreSideFiles(const std::u16string& key, const TFileRecord& record, int64_t dataPos,
                      std::span<const uint8_t> bytes);
  const TCacheEntry* Find(const std::u16string& key) const;

  std::string indexFile_;
  std::string dataFile_;
  bool unreadable_ = false;
  uint32_t indexCount_ = 0;  // the entries the index file lists
  bool onDisk_ = false;      // the files hold exactly the entries and records here
  std::unique_ptr<platform::TFileReader> file_;        // the data file as it was opened or saved
  uint64_t base_ = 0;                                  // bytes of the data stream in file_
  std::vector<uint8_t> appended_;                      // the data stream after base_
  std::map<int64_t, std::vector<uint8_t>> rewritten_;  // records inside base_ stored again
  std::vector<std::pair<std::u16string, TCacheEntry>> entries_;  // in the order first stored
  TKeyIndex<TCacheEntry> map_{entries_};
  std::unique_ptr<TOffsetFile> offsets_;  // only with offset prints
  std::unique_ptr<TQualityFile> quality_;
  std::unique_ptr<TRecordChecks> checks_;
  // No check file was there at Open (a cache of an older version): records without a check are
  // taken as they are, and get one.
  bool trustUnchecked_ = false;
  mutable TDamage damage_;  // reading a record counts a failed check
};

}  // namespace sonvera
