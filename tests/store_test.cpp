// The audio file record and the fingerprint cache.
#include <gtest/gtest.h>

#include <cstdio>

#include <map>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <functional>

#include <filesystem>
#include <random>

#include "TestSupport.h"
#include "base/ByteCoding.h"
#include "base/DosDateTime.h"
#include "base/TextCodec.h"
#include "store/TFileRecord.h"
#include "store/TKeyIndex.h"
#include "store/TOffsetFile.h"
#include "store/TQualityFile.h"
#include "store/TStorage.h"

namespace sonvera {
namespace {

using test::TTempDir;

TEST(DImage, PathParts) {
  struct Case {
    const char* path;
    const char* fileName;
    const char* extension;
    const char* folder;
    const char* plainFolder;
  };
  const Case cases[] = {
      {"\\\\?\\/music/a.MP3", "a.MP3", ".mp3", "\\\\?\\/music/", "/music/"},
      {"/music/Album 1/b.flac", "b.flac", ".flac", "/music/Album 1/", "/music/Album 1/"},
      {"/music/README", "README", "", "/music/", "/music/"},
      {"/music/.hidden", ".hidden", ".hidden", "/music/", "/music/"},
      {"/music/x.tar.GZ", "x.tar.GZ", ".gz", "/music/", "/music/"},
      {"/music.d/noext", "noext", "", "/music.d/", "/music.d/"},
      {"\\\\?\\", "\\\\?\\", "", "", ""},
      {"\\\\?\\x/\xff.mp3", "\xff.mp3", ".mp3", "\\\\?\\x/", "x/"},
  };
  for (const Case& c : cases) {
    const TFileRecord r(c.path, false);
    EXPECT_EQ(r.FileName, c.fileName) << c.path;
    EXPECT_EQ(r.Extension, c.extension) << c.path;
    EXPECT_EQ(r.Folder, c.folder) << c.path;
    EXPECT_EQ(r.PlainFolder(), c.plainFolder) << c.path;
    EXPECT_EQ(r.PlainFullPath(), std::string(c.plainFolder) + c.fileName) << c.path;
    EXPECT_EQ(r.FullPath(), c.path);
  }
  TFileRecord r("/a/b.mp3", false);
  EXPECT_FALSE(r.FingerPrint);
  EXPECT_EQ(r.Group, nullptr);
  EXPECT_EQ(r.FileSize, 0);
  r.SetFullPath("/c/d.OGG");
  EXPECT_EQ(r.FullPath(), "/c/d.OGG");
  EXPECT_EQ(r.Extension, ".ogg");
  EXPECT_TRUE(TFileRecord("/a/b.mp3", true).FingerPrint);
}

TEST(DImage, FileStamp) {
  TTempDir dir;
  const std::string path = dir / "f.mp3";
  test::WriteFile(path, std::string(1234, 'x'));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  int64_t size = -5;
  int32_t date = 0;
  EXPECT_TRUE(ReadFileStamp(path, size, date));
  EXPECT_EQ(size, 1234);
  EXPECT_EQ(date, DosDateTimeFromTime(st.st_mtime));
  EXPECT_FALSE(ReadFileStamp(dir / "missing", size, date));
  EXPECT_EQ(size, 0);
  EXPECT_EQ(date, -1);
}

// A record with a recognisable fingerprint.
std::unique_ptr<TFileRecord> Record(const std::string& path, int seed) {
  auto r = std::make_unique<TFileRecord>(path, true);
  r->FileSize = 1000000 + seed;
  r->FileDate = 0x5A210000 + seed;
  r->Channels = 2;
  r->BitRate = 128 + uint32_t(seed);
  r->SampleRate = 44100;
  r->Duration = 200 + uint32_t(seed);
  r->BitsPerSample = 16;
  std::mt19937 rng(static_cast<uint32_t>(seed));
  r->FingerPrint->Length = int32_t(r->Duration * 30);
  r->FingerPrint->AvgBandValue = int16_t(rng() % 900);
  r->FingerPrint->AvgDominant = int16_t(rng() % 1890);
  for (auto& frame : r->FingerPrint->Bands)
    for (int32_t& v : frame) v = int32_t(rng() % 4);
  for (int32_t& v : r->FingerPrint->Dominant) v = int32_t(rng() % 64);
  return r;
}

void ExpectEntryMatches(const TCacheEntry* e, const TFileRecord& r) {
  ASSERT_NE(e, nullptr) << r.PlainFullPath();
  EXPECT_EQ(e->FileSize, r.FileSize);
  EXPECT_EQ(e->FileDate, r.FileDate);
  EXPECT_EQ(e->Channels, r.Channels);
  EXPECT_EQ(uint32_t(e->BitRate), r.BitRate);
  EXPECT_EQ(uint32_t(e->SampleRate), r.SampleRate);
  EXPECT_EQ(uint32_t(e->Duration), r.Duration);
  EXPECT_EQ(uint32_t(e->BitsPerSample), r.BitsPerSample);
  EXPECT_EQ(e->PrintPos, e->DataPos + 29);
}

class StorageTest : public testing::Test {
 protected:
  std::string Index() const { return dir_ / "caches/Default.idx"; }
  std::string Data() const { return dir_ / "caches/Default.dat"; }
  static uintmax_t Size(const std::string& p) { return std::filesystem::file_size(p); }

  TTempDir dir_;
};

TEST_F(StorageTest, EmptyCacheSavesHeadersOnly) {
  TStorage s;
  s.Open(Index());
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "caches"));
  EXPECT_EQ(s.DataFile(), Data());
  s.Save();
  EXPECT_EQ(Size(Index()), 8u);
  EXPECT_EQ(Size(Data()), 4u);
  EXPECT_EQ(test::ReadFile(Index()), std::string("\x02\0\0\0\0\0\0\0", 8));
  TStorage again;
  again.Open(Index());
  EXPECT_EQ(again.Count(), 0u);
}

TEST_F(StorageTest, ThreeFilesSizesAndReopen) {
  const std::vector<std::string> paths = {"/music/a.mp3", "/music/A.mp3",
                                          "/m\xff/\xc3\xa9t\xe9.flac"};
  std::vector<std::unique_ptr<TFileRecord>> records;
  {
    TStorage s;
    s.Open(Index());
    for (size_t i = 0; i < paths.size(); ++i) {
      records.push_back(Record(paths[i], int(i)));
      EXPECT_TRUE(s.Store(*records.back()));
    }
    EXPECT_EQ(s.Count(), 3u);  // keys differing in case are different entries
    s.Save();
  }
  EXPECT_EQ(Size(Data()), 4u + 3u * 5953u);
  size_t index = 8;
  for (const auto& r : records) index += 12 + 2 * Utf8ToUtf16(r->PlainFullPath()).size();
  EXPECT_EQ(Size(Index()), index);

  TStorage s;
  s.Open(Index());
  ASSERT_EQ(s.Count(), 3u);
  for (const auto& r : records) {
    ExpectEntryMatches(s.Lookup(r->PlainFullPath()), *r);
    TFileRecord loaded(r->FullPath(), false);
    s.LoadFingerPrint(loaded);
    ASSERT_TRUE(loaded.FingerPrint);
    EXPECT_EQ(*loaded.FingerPrint, *r->FingerPrint);
  }
  EXPECT_EQ(s.Lookup("/music/b.mp3"), nullptr);
  EXPECT_EQ(s.Lookup("/m\xc3\xbf/\xc3\xa9t\xe9.flac"), nullptr);  // not merged with byte 0xFF
  TFileRecord unknown("/nowhere.mp3", false);
  s.LoadFingerPrint(unknown);
  EXPECT_FALSE(unknown.FingerPrint);

  // Open, Save, Open without changes: every entry still valid and the files unchanged, not
  // even written again (the same files, not copies renamed over them); a change writes them.
  const std::string before = test::ReadFile(Index()) + test::ReadFile(Data());
  const auto inode = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
  };
  const ino_t indexInode = inode(Index()), dataInode = inode(Data());
  s.Save();
  EXPECT_EQ(test::ReadFile(Index()) + test::ReadFile(Data()), before);
  EXPECT_EQ(inode(Index()), indexInode);
  EXPECT_EQ(inode(Data()), dataInode);
  EXPECT_TRUE(s.Store(*records[0]));
  s.Save();
  EXPECT_NE(inode(Data()), dataInode);
  EXPECT_NE(inode(Index()), indexInode);
}

TEST_F(StorageTest, StoringAgainRewritesInPlace) {
  auto r = Record("/music/a.mp3", 1);
  auto other = Record("/music/b.mp3", 2);
  {
    TStorage s;
    s.Open(Index());
    s.Store(*r);
    s.Store(*other);
    s.Save();
  }
  const auto dataSize = Size(Data()), indexSize = Size(Index());
  TStorage s;
  s.Open(Index());
  const int64_t pos = s.Lookup(r->PlainFullPath())->DataPos;
  auto changed = Record("/music/a.mp3", 7);
  EXPECT_TRUE(s.Store(*changed));
  EXPECT_EQ(s.Lookup(r->PlainFullPath())->DataPos, pos);
  s.Save();
  EXPECT_EQ(Size(Data()), dataSize);
  EXPECT_EQ(Size(Index()), indexSize);
  TStorage t;
  t.Open(Index());
  ExpectEntryMatches(t.Lookup("/music/a.mp3"), *changed);
  ExpectEntryMatches(t.Lookup("/music/b.mp3"), *other);
  EXPECT_FALSE(t.Store(TFileRecord("/music/c.mp3", false)));  // no fingerprint to store
}

// A long cold scan saves every few thousand records, so they never pile up in memory; what was
// saved is there for the next run even if this one never saves again.
TEST_F(StorageTest, LargeBacklogsAreSavedOnTheWay) {
  TStorage s;
  s.Open(Index());
  std::vector<std::unique_ptr<TFileRecord>> records;
  for (int i = 0; i < 7; ++i) {
    records.push_back(Record("/music/" + std::to_string(i) + ".mp3", i));
    ASSERT_TRUE(s.Store(*records.back()));
    s.SaveWhenLarge(3);
    EXPECT_LT(s.PendingRecords(), 3u);
  }
  EXPECT_EQ(s.PendingRecords(), 1u);
  TStorage reader;  // as the next run would find it
  reader.Open(Index());
  EXPECT_EQ(reader.Count(), 6u);
  for (int i = 0; i < 6; ++i) {
    const TCacheEntry* e = reader.Lookup("/music/" + std::to_string(i) + ".mp3");
    ASSERT_NE(e, nullptr);
    TFileRecord loaded("/music/" + std::to_string(i) + ".mp3", false);
    reader.LoadFingerPrint(loaded);
    ASSERT_TRUE(loaded.FingerPrint);
    EXPECT_EQ(loaded.FingerPrint->Bands, records[size_t(i)]->FingerPrint->Bands);
  }
  s.Save();
  TStorage all;
  all.Open(Index());
  EXPECT_EQ(all.Count(), 7u);
}

TEST_F(StorageTest, DamagedFilesStartNewOrLeaveEntriesInvalid) {
  auto r = Record("/music/a.mp3", 1);
  auto write = [&](const std::string& index, const std::string& data) {
    std::filesystem::create_directories(dir_ / "caches");
    test::WriteFile(Index(), index);
    test::WriteFile(Data(), data);
  };
  auto le32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto le64 = [](int64_t v) { return std::string(reinterpret_cast<const char*>(&v), 8); };
  const std::string key = std::string("/\0x\0", 4);
  // Index variants that must start a new cache.
  for (const std::string& index :
       {std::string(), std::string("\x02\0\0", 3), le32(1) + le32(0), le32(2) + le32(0),
        le32(3) + le32(1) + le32(4) + key + le64(4),
        le32(2) + le32(0x80000000u) + le32(0),                  // huge count in 12 bytes
        le32(2) + le32(1) + le32(0xFFFFFFF0u) + key + le64(4),  // key longer than the file
        le32(2) + le32(1) + le32(3) + key + le64(4),            // odd key length
        le32(2) + le32(2) + le32(4) + key + le64(4)}) {         // second entry missing
    write(index, le32(2) + std::string(5953, '\0'));
    TStorage s;
    s.Open(Index());
    EXPECT_EQ(s.Count(), 0u) << index.size();
  }
  // Entries whose record lies outside the data file are dropped, and said to be.
  write(le32(2) + le32(3) + le32(4) + key + le64(INT64_MAX) + le32(4) + std::string("/\0y\0", 4) +
            le64(-8) + le32(4) + std::string("/\0z\0", 4) + le64(4 + 100),
        le32(2) + std::string(5953, '\x01'));
  {
    TStorage s;
    s.Open(Index());
    EXPECT_EQ(s.Count(), 0u);
    EXPECT_EQ(s.Damage().DroppedEntries, 3u);
    // Storing such a file gives it a new record at the end, not a write far outside.
    auto x = Record("/x", 3);
    EXPECT_TRUE(s.Store(*x));
    EXPECT_EQ(s.Lookup("/x")->DataPos, 4 + 5953);
    s.Save();
    EXPECT_EQ(Size(Data()), 4u + 2 * 5953u);
  }
  // A data file of another version holds no record of this index: a new cache; Save writes 2.
  write(le32(2) + le32(1) + le32(4) + key + le64(4), le32(1) + std::string(5953, '\x01'));
  {
    TStorage s;
    s.Open(Index());
    EXPECT_EQ(s.Count(), 0u);
    EXPECT_EQ(s.Damage().DroppedEntries, 1u);
    auto x = Record("/x", 4);
    s.Store(*x);
    EXPECT_EQ(s.Lookup("/x")->DataPos, 4);
    s.Save();
    EXPECT_EQ(test::ReadFile(Data()).substr(0, 4), le32(2));
    EXPECT_EQ(Size(Data()), 4u + 5953u);
  }
}

TEST_F(StorageTest, EveryCorruptedIndexByteIsSurvived) {
  {
    TStorage s;
    s.Open(Index());
    s.Store(*Record("/a.mp3", 1));
    s.Store(*Record("/bb.mp3", 2));
    s.Save();
  }
  const std::string index = test::ReadFile(Index());
  for (size_t i = 0; i < index.size(); ++i) {
    for (uint8_t flip : {0x01, 0x80, 0xFF}) {
      std::string bad = index;
      bad[i] = char(uint8_t(bad[i]) ^ flip);
      test::WriteFile(Index(), bad);
      TStorage s;
      s.Open(Index());
      EXPECT_LE(s.Count(), 2u);
      for (const char* k : {"/a.mp3", "/bb.mp3"}) {
        TFileRecord probe(k, false);
        s.LoadFingerPrint(probe);
      }
    }
  }
}

// Whatever a disk does to a small cache (every byte of each of its files flipped, each file cut
// at many points, the data file a link to a foreign file), a scan reads no record that differs
// from the one stored: it reads the stored one or decodes the file again, and so do the two
// scans after it, which also repair the cache. A scan is played here as the scan thread uses the
// cache; "decoding" gives the file's true record.
TEST_F(StorageTest, DamageNeverChangesWhatAScanReads) {
  const auto streamOf = [](const TFileRecord& r) {
    std::vector<uint8_t> bytes(TFingerPrint::kStreamSize);
    r.FingerPrint->Write(std::span<uint8_t, TFingerPrint::kStreamSize>(bytes));
    return bytes;
  };
  // On a tmpfs where one can be mounted: the thousands of saves then cost no disk flushes.
  std::string why;
  const auto disk = test::TScopedMount::Mount(test::TScopedMount::TKind::Tmpfs, 16 << 20, why);
  const std::string root = disk ? disk->Path() : dir_.Path();
  const std::string index = root + "/caches/Default.idx", data = root + "/caches/Default.dat";
  std::vector<std::unique_ptr<TFileRecord>> truth;
  truth.push_back(Record("/music/a.mp3", 1));
  truth.push_back(Record("/music/bb.mp3", 2));
  const std::string chk = TStorage::CheckFileFor(index);
  const auto writeClean = [&] {
    std::filesystem::remove_all(root + "/caches");
    TStorage s;
    s.Open(index);
    for (const auto& r : truth) s.Store(*r);
    s.Save();
  };
  size_t reads = 0;
  // One scan: answers whether every record read from the cache was the true one.
  const auto scan = [&] {
    TStorage s;
    s.Open(index);
    bool right = true;
    for (const auto& r : truth) {
      const TCacheEntry* e = s.ValidEntry(r->PlainFullPath(), r->FileSize, r->FileDate);
      const std::unique_ptr<TFileRecord> got = e ? s.RecordFor(r->FullPath(), *e, true) : nullptr;
      if (!got) {
        s.Store(*r);  // decoded again
        continue;
      }
      ++reads;
      right = right && got->FileSize == r->FileSize && got->FileDate == r->FileDate &&
              got->Channels == r->Channels && got->BitRate == r->BitRate &&
              got->SampleRate == r->SampleRate && got->Duration == r->Duration &&
              got->BitsPerSample == r->BitsPerSample && streamOf(*got) == streamOf(*r);
    }
    s.Save();
    return right;
  };
  writeClean();
  const std::map<std::string, std::string> clean = {
      {index, test::ReadFile(index)}, {data, test::ReadFile(data)}, {chk, test::ReadFile(chk)}};
  std::vector<std::pair<std::string, std::function<void()>>> damages;
  for (const auto& [path, bytes] : clean) {
    for (size_t i = 0; i < bytes.size(); ++i)
      damages.emplace_back("flip " + path + " @" + std::to_string(i), [&, i, path = path] {
        std::string bad = clean.at(path);
        bad[i] = char(uint8_t(bad[i]) ^ (1u << (i % 8)));
        test::WriteFile(path, bad);
      });
    std::vector<size_t> cuts;
    for (size_t at = 0; at < bytes.size(); at += at < 64 ? 1 : 397) cuts.push_back(at);
    for (const size_t k : {size_t(1), size_t(2)})
      for (const size_t at : {4 + k * 5953 - 1, 4 + k * 5953 + 1})
        if (at < bytes.size()) cuts.push_back(at);
    for (const size_t at : cuts)
      damages.emplace_back("cut " + path + " @" + std::to_string(at), [&, at, path = path] {
        test::WriteFile(path, clean.at(path).substr(0, at));
      });
  }
  // The data file a link to a foreign file: plain text, and one that starts like a data file.
  test::WriteFile(dir_ / "foreign.txt", std::string(5000, 'f'));
  test::WriteFile(dir_ / "foreign.bin", clean.at(data).substr(0, 4) + std::string(20000, '\x07'));
  for (const char* foreign : {"foreign.txt", "foreign.bin"})
    damages.emplace_back(std::string("link to ") + foreign, [&, foreign] {
      std::filesystem::remove(data);
      std::filesystem::create_symlink(dir_ / foreign, data);
    });
  size_t wrong = 0;
  for (const auto& [what, damage] : damages) {
    writeClean();
    damage();
    for (int n = 1; n <= 3; ++n)
      if (!scan()) {
        ++wrong;
        ADD_FAILURE() << what << ", scan " << n;
      }
  }
  EXPECT_EQ(test::ReadFile(dir_ / "foreign.txt"), std::string(5000, 'f'));  // never written
  EXPECT_GT(reads, damages.size());  // most scans did read from the cache
  std::printf("%zu damaged caches, %zu scans, %zu wrong\n", damages.size(), 3 * damages.size(),
              wrong);
}

// A data file cut short leaves entries whose records are gone: they are dropped, not kept to be
// "rewritten in place" once the data has grown again, where another file's record now lies.
// Entries whose records overlap are dropped too (neither can be trusted).
TEST_F(StorageTest, NoStoreWritesOverAnotherFilesRecord) {
  const auto a = Record("/a.mp3", 1), b = Record("/b.mp3", 2), c = Record("/c.mp3", 3),
             d = Record("/d.mp3", 4);
  {
    TStorage s;
    s.Open(Index());
    for (const auto* r : {a.get(), b.get(), c.get()}) s.Store(*r);
    s.Save();
  }
  std::filesystem::resize_file(Data(), 4 + 5953 + 100);
  {
    TStorage s;
    s.Open(Index());
    EXPECT_EQ(s.Count(), 1u);
    EXPECT_EQ(s.Damage().DroppedEntries, 2u);
    s.Store(*d);  // appended where the cut data ends: over b's old place
    s.Store(*b);  // b is new now: after d, not over it
    EXPECT_GE(s.Lookup("/b.mp3")->DataPos, s.Lookup("/d.mp3")->DataPos + 5953);
    s.Save();
  }
  TStorage s;
  s.Open(Index());
  EXPECT_FALSE(s.Damage().Any());
  for (const auto* r : {a.get(), b.get(), d.get()}) {
    TFileRecord probe(r->FullPath(), false);
    ASSERT_TRUE(s.LoadFingerPrint(probe)) << r->FullPath();
    EXPECT_EQ(probe.FingerPrint->Bands, r->FingerPrint->Bands) << r->FullPath();
  }

  // Two entries over each other (a flipped DataPos): both go.
  std::string index = test::ReadFile(Index());
  const size_t at = index.find(std::string("/\0b\0", 4)) + 12;  // b's DataPos
  PutLE<int64_t>(reinterpret_cast<uint8_t*>(index.data() + at), 4 + 100);
  test::WriteFile(Index(), index);
  TStorage overlapped;
  overlapped.Open(Index());
  EXPECT_EQ(overlapped.Damage().DroppedEntries, 2u);
  EXPECT_EQ(overlapped.Lookup("/a.mp3"), nullptr);
  EXPECT_EQ(overlapped.Lookup("/b.mp3"), nullptr);
  EXPECT_NE(overlapped.Lookup("/d.mp3"), nullptr);
}

TEST_F(StorageTest, SaveFailureIsReported) {
  TStorage s;
  s.Open(Index());
  std::filesystem::remove_all(dir_ / "caches");
  test::WriteFile(dir_ / "caches", "a file where the folder was");
  EXPECT_THROW(s.Save(), std::runtime_error);
}

// Offset prints with recognisable bytes (their values need not be meaningful here).
TOffsetPrints Prints(int seed) {
  std::array<uint8_t, TOffsetPrints::kStoredSize> bytes{};
  std::mt19937 rng(static_cast<uint32_t>(seed));
  for (uint8_t& b : bytes) b = uint8_t(rng() % 64);
  TOffsetPrints p;
  p.DecodeFrom(bytes);
  return p;
}

std::unique_ptr<TFileRecord> TolerantRecord(const std::string& path, int seed) {
  auto r = Record(path, seed);
  r->Offsets = std::make_unique<TOffsetPrints>(Prints(seed));
  return r;
}

TEST_F(StorageTest, OffsetPrintsLiveBesideTheCacheOnlyWhenAsked) {
  const std::string ofs = dir_ / "caches/Default.ofs";
  EXPECT_EQ(TStorage::OffsetFileFor(Index()), ofs);
  auto a = TolerantRecord("/music/a.mp3", 1);
  auto b = Record("/music/b.mp3", 2);  // cached without offset prints
  {
    TStorage s;
    s.Open(Index());  // without: the records' offset prints are not stored
    s.Store(*a);
    s.Store(*b);
    s.Save();
    EXPECT_NE(s.ValidEntry("/music/a.mp3", a->FileSize, a->FileDate), nullptr);
  }
  EXPECT_FALSE(std::filesystem::exists(ofs));
  const std::string index = test::ReadFile(Index()), data = test::ReadFile(Data());
  {
    // With them, an entry is valid only with its offset prints: b is decoded again.
    TStorage s;
    s.Open(Index(), true);
    EXPECT_EQ(s.ValidEntry("/music/a.mp3", a->FileSize, a->FileDate), nullptr);
    s.Store(*a);
    const TCacheEntry* e = s.ValidEntry("/music/a.mp3", a->FileSize, a->FileDate);
    ASSERT_NE(e, nullptr);
    const auto read = s.RecordFor("/music/a.mp3", *e);
    ASSERT_TRUE(read->Offsets);
    EXPECT_EQ(*read->Offsets, *a->Offsets);
    EXPECT_EQ(s.ValidEntry("/music/b.mp3", b->FileSize, b->FileDate), nullptr);
    s.Save();
  }
  // The index and data files are as the cache without offset prints wrote them.
  EXPECT_EQ(test::ReadFile(Index()), index);
  EXPECT_EQ(test::ReadFile(Data()), data);
  EXPECT_EQ(Size(ofs), TOffsetFile::kHeaderSize + TOffsetFile::kEntryFixed + 2 * 12);
  {
    TStorage s;
    s.Open(Index(), true);
    const TCacheEntry* e = s.ValidEntry("/music/a.mp3", a->FileSize, a->FileDate);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(*s.RecordFor("/music/a.mp3", *e)->Offsets, *a->Offsets);
    // A changed file's old prints serve no longer; stored without prints, they are forgotten.
    EXPECT_EQ(s.ValidEntry("/music/a.mp3", a->FileSize + 1, a->FileDate), nullptr);
    auto changed = Record("/music/a.mp3", 5);
    s.Store(*changed);
    EXPECT_EQ(s.ValidEntry("/music/a.mp3", changed->FileSize, changed->FileDate), nullptr);
    s.Save();
  }
  TOffsetFile file;
  file.Open(ofs);
  EXPECT_EQ(file.Count(), 0u);
  // Without them, the file is neither read nor written.
  const std::string before = test::ReadFile(ofs);
  {
    TStorage s;
    s.Open(Index());
    s.Store(*TolerantRecord("/music/c.mp3", 3));
    s.Save();
  }
  EXPECT_EQ(test::ReadFile(ofs), before);
}

TEST_F(StorageTest, OffsetFileRoundTripAndEveryDamageSurvived) {
  const std::string ofs = dir_ / "x.ofs";
  TOffsetFile file;
  file.Open(ofs);  // missing: empty
  EXPECT_EQ(file.Count(), 0u);
  file.Put(u"/a.mp3", 10, 20, Prints(1));
  file.Put(u"/\u00e9.flac", 11, 21, Prints(2));
  file.Put(u"/a.mp3", 12, 22, Prints(3));  // replaced
  file.Put(u"/gone.mp3", 13, 23, Prints(4));
  file.Erase(u"/gone.mp3");
  file.Save();
  TOffsetFile read;
  read.Open(ofs);
  EXPECT_FALSE(read.Modified());
  ASSERT_EQ(read.Count(), 2u);
  EXPECT_EQ(read.Find(u"/a.mp3", 10, 20), nullptr);
  ASSERT_NE(read.Find(u"/a.mp3", 12, 22), nullptr);
  EXPECT_EQ(*read.Find(u"/a.mp3", 12, 22), Prints(3));
  EXPECT_EQ(*read.Find(u"/\u00e9.flac", 11, 21), Prints(2));
  EXPECT_EQ(read.Find(u"/gone.mp3", 13, 23), nullptr);

  const std::string bytes = test::ReadFile(ofs);
  EXPECT_EQ(bytes.size(), TOffsetFile::kHeaderSize + 2 * TOffsetFile::kEntryFixed + 2 * (6 + 7));
  // Every truncation keeps the whole records before the cut (a torn append), every byte
  // flipped leaves the records before it; nothing is ever misread.
  const size_t first = TOffsetFile::kHeaderSize + TOffsetFile::kEntryFixed + 2 * 6;
  for (size_t n = 0; n < bytes.size(); ++n) {
    TOffsetFile cut;
    EXPECT_EQ(cut.DecodeFrom(bytes.substr(0, n)), n >= TOffsetFile::kHeaderSize) << n;
    EXPECT_EQ(cut.Count(), n >= first ? 1u : 0u) << n;
  }
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::string bad = bytes;
    bad[i] = char(uint8_t(bad[i]) ^ 0x80);
    TOffsetFile damaged;
    damaged.DecodeFrom(bad);
    EXPECT_LE(damaged.Count(), 2u);
    // A flip in a record drops it and what follows; one in the first keeps nothing.
    const TOffsetPrints* a = damaged.Find(u"/a.mp3", 12, 22);
    EXPECT_EQ(a != nullptr, i >= first) << i;
    if (a != nullptr) {
      EXPECT_EQ(*a, Prints(3)) << i;
    }
    EXPECT_EQ(damaged.Find(u"/\u00e9.flac", 11, 21), nullptr) << i;
  }
}

// Between compactions a save appends only the changes; a torn tail is dropped and the next save
// rewrites the file rather than appending after it; many changes to few entries compact it; a
// file of the first version is read and rewritten.
TEST_F(StorageTest, SideFilesAppendBetweenCompactions) {
  const std::string ofs = dir_ / "y.ofs";
  const size_t record = TOffsetFile::kEntryFixed + 2 * 6;  // keys of 6 units
  {
    TOffsetFile file;
    file.Open(ofs);
    file.Put(u"/a.mp3", 1, 1, Prints(1));
    file.Save();  // written whole: the file was missing
    EXPECT_EQ(test::ReadFile(ofs).size(), TOffsetFile::kHeaderSize + record);
    const std::string before = test::ReadFile(ofs);
    file.Put(u"/b.mp3", 2, 2, Prints(2));
    file.Save();
    const std::string after = test::ReadFile(ofs);
    EXPECT_EQ(after.size(), before.size() + record);
    EXPECT_EQ(after.substr(0, before.size()), before);  // appended, not rewritten
    EXPECT_EQ(file.BytesWritten(), after.size());
  }
  // Torn in the middle of b's record: a stands, b is gone, and c is not appended after the tear.
  std::string torn = test::ReadFile(ofs);
  torn.resize(torn.size() - 10);
  test::WriteFile(ofs, torn);
  {
    TOffsetFile file;
    file.Open(ofs);
    EXPECT_EQ(file.Count(), 1u);
    EXPECT_TRUE(file.Modified());
    file.Put(u"/c.mp3", 3, 3, Prints(3));
    file.Save();
  }
  TOffsetFile read;
  ASSERT_TRUE(read.DecodeFrom(test::ReadFile(ofs)));
  EXPECT_EQ(test::ReadFile(ofs), read.EncodeTo());  // whole and compact
  EXPECT_NE(read.Find(u"/a.mp3", 1, 1), nullptr);
  EXPECT_EQ(read.Find(u"/b.mp3", 2, 2), nullptr);
  ASSERT_NE(read.Find(u"/c.mp3", 3, 3), nullptr);
  EXPECT_EQ(*read.Find(u"/c.mp3", 3, 3), Prints(3));
  // Stored again and again: compacted once the records pass twice the entries (plus 64).
  {
    TOffsetFile file;
    file.Open(ofs);
    for (int i = 0; i < 200; ++i) {
      file.Put(u"/a.mp3", 1, i, Prints(i));
      file.Save();
    }
  }
  EXPECT_LT(test::ReadFile(ofs).size(), TOffsetFile::kHeaderSize + 80 * record);
  read.Open(ofs);
  ASSERT_NE(read.Find(u"/a.mp3", 1, 199), nullptr);
  EXPECT_EQ(*read.Find(u"/a.mp3", 1, 199), Prints(199));
  // The first version: a count, then entries without kind or check.
  std::string old;
  AppendLE<int32_t>(old, 1);
  AppendLE<uint32_t>(old, 1);
  AppendLE<uint32_t>(old, 12);
  for (char16_t unit : std::u16string(u"/o.mp3")) AppendLE<uint16_t>(old, unit);
  AppendLE<int64_t>(old, 7);
  AppendLE<int32_t>(old, 8);
  std::array<uint8_t, TOffsetPrints::kStoredSize> stored{};
  Prints(5).EncodeTo(stored);
  old.append(reinterpret_cast<const char*>(stored.data()), stored.size());
  test::WriteFile(ofs, old);
  TOffsetFile v1;
  v1.Open(ofs);
  ASSERT_NE(v1.Find(u"/o.mp3", 7, 8), nullptr);
  EXPECT_EQ(*v1.Find(u"/o.mp3", 7, 8), Prints(5));
  EXPECT_TRUE(v1.Modified());
  v1.Save();
  EXPECT_EQ(test::ReadFile(ofs), v1.EncodeTo());  // now the second version
}

// An append onto a real file system that fills up: the save fails and says why, the file keeps
// the records it had (the part written is cut off again), and once there is room the same
// changes are saved.
TEST_F(StorageTest, SideFileAppendOntoAFullDisk) {
  for (const auto kind : {test::TScopedMount::TKind::Tmpfs, test::TScopedMount::TKind::Ext4}) {
    std::string why;
    const auto disk = test::TScopedMount::Mount(kind, 8 << 20, why);
    if (!disk) GTEST_SKIP() << "no file system to fill: " << why;
    const std::string ofs = *disk / "full.ofs";
    const auto key = [](int i) { return u"/" + Utf8ToUtf16(std::to_string(i)) + u".mp3"; };
    TOffsetFile file;
    file.Open(ofs);
    for (int i = 0; i < 10; ++i) file.Put(key(i), i, i, Prints(i));
    file.Save();
    const std::string before = test::ReadFile(ofs);
    disk->FillLeaving(2048);
    for (int i = 10; i < 60; ++i) file.Put(key(i), i, i, Prints(i));
    try {
      file.Save();
      ADD_FAILURE() << "a save onto a full disk succeeded";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("No space left on device."), std::string::npos)
          << e.what();
    }
    EXPECT_EQ(test::ReadFile(ofs), before);
    TOffsetFile read;
    read.Open(ofs);
    EXPECT_EQ(read.Count(), 10u);
    EXPECT_FALSE(read.Modified());  // whole, nothing torn left behind
    std::filesystem::remove(*disk / "filler");
    file.Save();
    read.Open(ofs);
    ASSERT_EQ(read.Count(), 60u);
    for (int i = 0; i < 60; ++i) {
      ASSERT_NE(read.Find(key(i), i, i), nullptr) << i;
      EXPECT_EQ(*read.Find(key(i), i, i), Prints(i)) << i;
    }
  }
}

// A writer killed (SIGKILL) while it appends: the file reads back as the records it finished,
// each with its own value, and takes new ones.
TEST_F(StorageTest, SideFileWriterKilledMidAppend) {
  const std::string ofs = dir_ / "k.ofs";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TOffsetFile file;
    file.Open(ofs);
    for (int i = 0;; ++i) {
      for (int k = 0; k < 8; ++k)
        file.Put(u"/" + Utf8ToUtf16(std::to_string(i * 8 + k)) + u".mp3", i, k, Prints(i * 8 + k));
      file.Save();
    }
  }
  const bool grew = test::WaitFor(
      [&] { return std::filesystem::exists(ofs) && std::filesystem::file_size(ofs) > 400000; },
      std::chrono::seconds(60));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ASSERT_TRUE(grew);
  TOffsetFile read;
  read.Open(ofs);
  ASSERT_GT(read.Count(), 100u);
  for (size_t n = 0; n < read.Count(); ++n) {
    const TOffsetPrints* p =
        read.Find(u"/" + Utf8ToUtf16(std::to_string(n)) + u".mp3", int64_t(n / 8), int32_t(n % 8));
    ASSERT_NE(p, nullptr) << n;  // the records kept are the first ones, whole
    ASSERT_EQ(*p, Prints(int(n))) << n;
  }
  read.Put(u"/new.mp3", 1, 1, Prints(1));
  read.Save();
  TOffsetFile again;
  again.Open(ofs);
  EXPECT_FALSE(again.Modified());  // whole: nothing was torn after the save
  EXPECT_EQ(again.Count(), read.Count());
}

// The true quality lives beside the cache: stored with a record, added later for a file the
// cache holds, served only while the file keeps its size and date, written alone when only it
// changed, and never read from a damaged file.
TEST_F(StorageTest, QualityLivesBesideTheCache) {
  const std::string qal = dir_ / "caches/Default.qal";
  EXPECT_EQ(TStorage::QualityFileFor(Index()), qal);
  auto a = Record("/music/a.flac", 1);
  a->Quality = {16100, TQualityVerdict::LossyOrigin, 16, false};
  auto b = Record("/music/b.flac", 2);  // cached before its quality was measured
  {
    TStorage s;
    s.Open(Index());
    s.Store(*a);
    s.Store(*b);
    s.Save();
  }
  const std::string data = test::ReadFile(Data());
  const TQuality later{22050, TQualityVerdict::Genuine, 24, true};
  // The quality a record made from the cache's valid entry carries (none without the entry).
  const auto qualityOf = [](const TStorage& s, const TFileRecord& r) {
    const TCacheEntry* e = s.ValidEntry(r.PlainFullPath(), r.FileSize, r.FileDate);
    return e != nullptr ? s.RecordFor(r.PlainFullPath(), *e)->Quality
                        : TQuality{1, TQualityVerdict::None, 99, false};
  };
  {
    TStorage s;
    s.Open(Index());
    EXPECT_EQ(qualityOf(s, *a), a->Quality);
    EXPECT_EQ(qualityOf(s, *b), TQuality{});
    EXPECT_FALSE(s.StoreQuality("/music/b.flac", b->FileSize + 1, b->FileDate, later));
    EXPECT_FALSE(s.StoreQuality("/music/none.flac", 1, 1, later));
    EXPECT_TRUE(s.StoreQuality("/music/b.flac", b->FileSize, b->FileDate, later));
    s.SaveQuality();
  }
  EXPECT_EQ(test::ReadFile(Data()), data);  // the data file was not rewritten
  {
    TStorage s;
    s.Open(Index());
    EXPECT_EQ(qualityOf(s, *b), later);
  }
  // A value no writer makes (verdict 9, its check made good) is not read: b's record goes, a's
  // stands.
  std::string bytes = test::ReadFile(qal);
  TQualityFile file;
  ASSERT_TRUE(file.DecodeFrom(bytes));
  EXPECT_EQ(file.Count(), 2u);
  const size_t check = bytes.size() - TQualityFile::kCheckSize;
  bytes[check - TQuality::kStoredSize + 4] = 9;
  const size_t start = check - (TQualityFile::kEntryFixed - TQualityFile::kCheckSize) -
                       2 * std::string("/music/b.flac").size();
  std::string fixed = bytes.substr(0, check);
  AppendLE<uint32_t>(fixed, Fnv1a32(std::string_view(fixed).substr(start)));
  ASSERT_TRUE(file.DecodeFrom(fixed));
  EXPECT_EQ(file.Count(), 1u);
  test::WriteFile(qal, fixed);
  TStorage s;
  s.Open(Index());
  EXPECT_EQ(qualityOf(s, *a), a->Quality);
  EXPECT_EQ(qualityOf(s, *b), TQuality{});
}

// The index of the cache and its side files holds positions, not keys: it must find short keys
// (kept inside the string) and long ones across the vector's growth, forget a key removed before
// it is cleared, and find the moved entries after a compaction.
TEST(KeyIndex, FindsKeysWhereTheyStand) {
  std::vector<std::pair<std::u16string, int>> entries;
  TKeyIndex<int> index(entries);
  const auto add = [&](const std::u16string& key, int value) {
    entries.emplace_back(key, value);
    index.Add(entries.size() - 1);
  };
  const std::u16string longKey = u"/music/a rather long folder name/and a long file name.flac";
  add(u"/a.mp3", 1);  // short enough to live inside the string
  add(longKey, 2);
  for (int i = 0; i < 1000; ++i)
    add(u"/m/" + std::u16string(size_t(i % 40), u'x') + Utf8ToUtf16(std::to_string(i)), 100 + i);
  EXPECT_EQ(index.Find(u"/a.mp3"), std::optional<size_t>(0));
  EXPECT_EQ(index.Find(longKey), std::optional<size_t>(1));
  EXPECT_EQ(index.Find(u"/m/" + std::u16string(7, u'x') + u"7"), std::optional<size_t>(9));
  EXPECT_FALSE(index.Find(u"/b.mp3"));
  EXPECT_EQ(index.Size(), 1002u);

  index.Remove(1);
  entries[1].first.clear();
  EXPECT_FALSE(index.Contains(longKey));
  EXPECT_FALSE(index.Contains(u""));
  std::erase_if(entries, [](const auto& e) { return e.first.empty(); });
  index.Rebuild();
  EXPECT_EQ(index.Size(), 1001u);
  for (size_t i = 0; i < entries.size(); ++i)
    ASSERT_EQ(index.Find(entries[i].first), std::optional<size_t>(i)) << i;
  index.Release();
  EXPECT_FALSE(index.Contains(u"/a.mp3"));
}

TEST(StoragePaths, WindowAndBatchNames) {
  TTempDir dir;
  EXPECT_EQ(TStorage::IndexPathFor("Default", false, "/home/u/.local/share/Velorin/Sonvera/"),
            "/home/u/.local/share/Velorin/Sonvera/Default.idx");
  const std::string batch = dir / "new/sub/mycache.db";
  EXPECT_EQ(TStorage::IndexPathFor(batch, true, "/ignored/"), dir / "new/sub/mycache.idx");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "new/sub"));
  EXPECT_EQ(TStorage::IndexPathFor(dir / "plain", true, ""), dir / "plain.idx");
  // A batch path that names a folder holds a cache of the program's name, never ".idx" and
  // ".idx.dat"; an empty one is refused.
  EXPECT_EQ(TStorage::IndexPathFor(dir / "folder/", true, ""), dir / "folder/Sonvera.idx");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
  EXPECT_EQ(TStorage::IndexPathFor(dir / "folder/..", true, ""), dir / "folder/../Sonvera.idx");
  EXPECT_THROW(TStorage::IndexPathFor("", true, ""), std::runtime_error);
  EXPECT_THROW(TStorage::IndexPathFor("  ", true, ""), std::runtime_error);
}

}  // namespace
}  // namespace sonvera
