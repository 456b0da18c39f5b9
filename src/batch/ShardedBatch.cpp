/*
 * Splits a batch comparison across machines and joins the results. FingerprintShard loads every
 * Count-th listed file into the cache and saves it; CompareShard loads all listed files read-only,
 * compares only its shard's row blocks, and packs matches, file lists, settings and a content
 * digest into a TComparePart. MergeCompareParts checks that decoded parts agree and cover each
 * shard once, then groups the matches into the result text.
 */
#include "batch/ShardedBatch.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

#include "base/ByteCoding.h"
#include "base/ByteCursor.h"
#include "persist/TSettings.h"
#include "results/TDFinder.h"
#include "store/TFileRecord.h"

#include <xxhash.h>

namespace sonvera {
namespace {

// A part starting with the older magic gets its own message in DecodeFrom rather than being called
// foreign.
constexpr std::string_view kPartMagic = "SVPART2\n";
constexpr std::string_view kOlderPartMagic = "SVPART1\n";
constexpr uint8_t kTolerantFlag = 1, kTargetsFlag = 2, kShortFilesFlag = 4;

// A text is a 32-bit length followed by its bytes, so names may hold any byte.
void AppendText(std::string& out, const std::string& text) {
  AppendLE(out, uint32_t(text.size()));
  out += text;
}

// Reads a part file front to back; every read checks that the bytes are there.
class TPartReader {
 public:
  explicit TPartReader(std::string_view in) : in_(in) {}
  template <std::integral T>
  T Get() {
    T value{};
    // Every short read throws, so a truncated part never yields default values.
    if (!in_.Get(value)) Damaged();
    return value;
  }
  float GetFloat() { return std::bit_cast<float>(Get<uint32_t>()); }
  std::string GetText() {
    const uint32_t size = Get<uint32_t>();
    return std::string(reinterpret_cast<const char*>(Take(size)), size);
  }
  // A count of items of at least itemSize bytes each, which the rest of the bytes must hold.
  uint32_t GetCount(size_t itemSize) {
    const uint32_t n = Get<uint32_t>();
    // Bounds the count before anything is allocated: a damaged count of four billion 8-byte items
    // fails here when fewer bytes remain. The product is taken in 64 bits so it cannot wrap.
    if (uint64_t(n) * itemSize > in_.Left()) Damaged();
    return n;
  }

 private:
  const uint8_t* Take(size_t n) {
    const uint8_t* p = in_.Take(n);
    if (p == nullptr) Damaged();
    return p;
  }
  [[noreturn]] static void Damaged() { throw std::runtime_error("The part file is damaged."); }
  TByteCursor in_;
};

std::vector<TPartFile> ReadFiles(TPartReader& r) {
  // Each file takes at least 8 bytes, its two 4-byte text lengths.
  std::vector<TPartFile> files(r.GetCount(8));
  for (TPartFile& f : files) {
    f.Path = r.GetText();
    f.Canonical = r.GetText();
  }
  return files;
}

// Canonical paths are filled only when asked (targets listed), as only the self-match check in
// grouping reads them.
std::vector<TPartFile> FilesOf(const TRecords& records, bool withCanonical) {
  std::vector<TPartFile> files;
  files.reserve(records.size());
  for (const auto& r : records)
    files.push_back({r->FullPath(), withCanonical ? CanonicalFile(*r) : std::string()});
  return files;
}

// What a compare saw of the files, in list order: each one's path, size, date, play time and
// fingerprint. Every shard of one run loads every listed file, so every part of a run carries
// the same digest; a file that changed between two runs, or a cache that differs, gives another.
uint64_t DigestOf(const TRecords& sources, const TRecords& targets) {
  std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(),
                                                                 &XXH3_freeState);
  if (!state || XXH3_64bits_reset(state.get()) != XXH_OK) throw std::bad_alloc();
  const auto add = [&](const void* p, size_t n) { XXH3_64bits_update(state.get(), p, n); };
  // Counts and path lengths are hashed before their items so different splits of the same bytes
  // differ; fields go in as their in-memory bytes, and a record without a packed print adds none.
  for (const TRecords* records : {&sources, &targets}) {
    const uint64_t count = records->size();
    add(&count, sizeof count);
    for (const auto& r : *records) {
      const std::string path = r->FullPath();
      const uint64_t length = path.size();
      add(&length, sizeof length);
      add(path.data(), path.size());
      add(&r->FileSize, sizeof r->FileSize);
      add(&r->FileDate, sizeof r->FileDate);
      add(&r->Duration, sizeof r->Duration);
      if (const TPackedPrint* p = r->Packed.get()) {
        add(&p->Length, sizeof p->Length);
        add(&p->Count, sizeof p->Count);
        add(&p->FirstBadFrame, sizeof p->FirstBadFrame);
        add(p->Low.data(), sizeof p->Low);
        add(p->High.data(), sizeof p->High);
        add(p->Dominant.data(), sizeof p->Dominant);
      }
    }
  }
  return XXH3_64bits_digest(state.get());
}

}  // namespace

// Parses the 1-based K/N form into a 0-based shard: "2/5" gives Index 1 of 5. The end check
// refuses signs, blanks, empty numbers and trailing text; "0/3", "4/3" and N above a million
// throw.
TShard ParseShard(std::string_view text) {
  const size_t slash = text.find('/');
  size_t k = 0, n = 0;
  const auto number = [](std::string_view digits, size_t& value) {
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return ec == std::errc() && end == digits.data() + digits.size() && !digits.empty();
  };
  if (slash == std::string_view::npos || !number(text.substr(0, slash), k) ||
      !number(text.substr(slash + 1), n) || n == 0 || n > 1000000 || k == 0 || k > n)
    throw std::invalid_argument("A shard is K/N with 1 <= K <= N, not \"" + std::string(text) +
                                "\".");
  return {k - 1, n};
}

void TComparePart::EncodeTo(std::string& out) const {
  // assign replaces anything already in out, so the checksum covers only this part.
  out.assign(kPartMagic);
  AppendLE(out, uint32_t(Shard.Index));
  AppendLE(out, uint32_t(Shard.Count));
  // The threshold is stored as its float bit pattern, so it decodes to exactly the same value.
  AppendLE(out, std::bit_cast<uint32_t>(Similarity));
  AppendLE(out, uint8_t((Tolerant ? kTolerantFlag : 0) | (TargetsListed ? kTargetsFlag : 0) |
                        (ShortFiles ? kShortFilesFlag : 0)));
  AppendLE(out, Digest);
  for (const auto* files : {&Sources, &Targets}) {
    AppendLE(out, uint32_t(files->size()));
    for (const TPartFile& f : *files) {
      AppendText(out, f.Path);
      AppendText(out, f.Canonical);
    }
  }
  AppendLE(out, uint32_t(Rows.size()));
  for (const auto& [row, matches] : Rows) {
    AppendLE(out, row);
    AppendLE(out, uint32_t(matches.size()));
    for (const TRowMatch& m : matches) {
      AppendLE(out, m.Candidate);
      AppendLE(out, std::bit_cast<uint32_t>(m.Score));
    }
  }
  // The checksum over every byte before it goes last, where DecodeFrom looks for it.
  AppendLE(out, Fnv1a64(out));
}

void TComparePart::DecodeFrom(std::string_view in) {
  if (in.starts_with(kOlderPartMagic))
    throw std::runtime_error(
        "The part file was written by an older version, which did not record what it compared: "
        "compare that shard again.");
  if (in.size() < kPartMagic.size() + 8 || in.substr(0, kPartMagic.size()) != kPartMagic)
    throw std::runtime_error("This is not a compare part file.");
  const std::string_view body = in.substr(0, in.size() - 8);
  // The checksum is verified before any field is parsed, so damage is reported as such rather than
  // as some odd value.
  if (GetLE<uint64_t>(reinterpret_cast<const uint8_t*>(in.data() + body.size())) != Fnv1a64(body))
    throw std::runtime_error("The part file is damaged.");
  TPartReader r(body.substr(kPartMagic.size()));
  Shard.Index = r.Get<uint32_t>();
  Shard.Count = r.Get<uint32_t>();
  // Index below Count is what lets MergeCompareParts mark seen shards by Index in a vector of
  // Count entries.
  if (Shard.Count == 0 || Shard.Index >= Shard.Count)
    throw std::runtime_error("The part file is damaged.");
  Similarity = r.GetFloat();
  // A threshold or a score no run can make (NaN, negative, above a whole match) is a part that
  // was made by hand or damaged in a way its check did not catch.
  if (!(Similarity >= 0 && Similarity <= 100))
    throw std::runtime_error("The part file holds an impossible similarity threshold.");
  const uint8_t flags = r.Get<uint8_t>();
  Tolerant = (flags & kTolerantFlag) != 0;
  ShortFiles = (flags & kShortFilesFlag) != 0;
  TargetsListed = (flags & kTargetsFlag) != 0;
  Digest = r.Get<uint64_t>();
  Sources = ReadFiles(r);
  Targets = ReadFiles(r);
  // Each row takes at least 8 bytes (index and match count), and each match 8 (candidate and
  // score).
  Rows.assign(r.GetCount(8), {});
  for (auto& [row, matches] : Rows) {
    row = r.Get<uint32_t>();
    matches.resize(r.GetCount(8));
    for (TRowMatch& m : matches) {
      m.Candidate = r.Get<uint32_t>();
      m.Score = r.GetFloat();
      // Scores are fractions from 0 to 1 while the threshold above is a percentage; CompareShard
      // divides it by 100.
      if (!(m.Score >= 0 && m.Score <= 1))
        throw std::runtime_error("The part file holds an impossible similarity score.");
    }
  }
}

TShardCounts FingerprintShard(TDFinder& finder, const TSettings& settings,
                              std::vector<std::string> lines, const std::string& cachePath,
                              TShard shard) {
  std::vector<std::string> slice;
  for (size_t i = shard.Index; i < lines.size(); i += shard.Count)
    slice.push_back(std::move(lines[i]));
  TShardCounts counts;
  counts.Listed = slice.size();
  finder.TolerantMatch = settings.TolerantMatch;  // the load makes offset prints for it
  finder.ShortFiles = settings.ShortFiles;
  finder.MeasureQuality = settings.MeasureTrueQuality;
  OpenBatchCache(finder, cachePath, settings.TolerantMatch);
  TRecords records;
  counts.Fingerprinted = LoadListedRecords(finder, settings, slice, records, true);
  counts.Records = records.size();
  // The cache lock stays held while the store is taken out of the finder and saved.
  TMutexLock lock(program::CacheLock);
  const std::unique_ptr<TStorage> store = finder.Cache.Take();
  if (const std::string damage = store->Damage().Text(); !damage.empty()) BatchWarning(damage);
  store->Save();  // a failure here is the command's failure
  return counts;
}

TComparePart CompareShard(TDFinder& finder, const TSettings& settings,
                          std::vector<std::string> sources, std::vector<std::string> targets,
                          const std::string& cachePath, TShard shard, TShardCounts& counts) {
  TComparePart part;
  part.Shard = shard;
  part.Similarity = settings.Similarity;
  part.Tolerant = settings.TolerantMatch;
  part.ShortFiles = settings.ShortFiles;
  part.TargetsListed = !targets.empty();
  counts.Listed = sources.size() + targets.size();
  finder.TolerantMatch = part.Tolerant;  // the load makes offset prints for it
  finder.ShortFiles = part.ShortFiles;
  finder.MeasureQuality = settings.MeasureTrueQuality;
  OpenBatchCache(finder, cachePath, part.Tolerant);
  TRecords sourceRecords, targetRecords;
  // Every listed file is loaded, not a slice, without storing new prints, so each shard of a run
  // builds the same record lists and digest; only the compare is limited to the shard's blocks.
  counts.Fingerprinted = LoadListedRecords(finder, settings, sources, sourceRecords, false);
  if (part.TargetsListed)
    counts.Fingerprinted += LoadListedRecords(finder, settings, targets, targetRecords, false);
  CloseBatchCache(finder, false);  // read only: the shards of a run share it
  counts.Records = sourceRecords.size() + targetRecords.size();

  part.Sources = FilesOf(sourceRecords, part.TargetsListed);
  part.Targets = FilesOf(targetRecords, part.TargetsListed);
  // The digest covers each record's path, size, date, play time and print, so files changed
  // between shards show up at the merge.
  part.Digest = DigestOf(sourceRecords, targetRecords);
  const TRowMatches matches =
      CompareRows(sourceRecords, targetRecords, part.TargetsListed, part.Tolerant,
                  double(part.Similarity) / 100, settings.Priority, shard);
  // Rows are source indices; empty ones are left out, which the merge relies on to catch a row
  // given twice.
  for (size_t row = 0; row < matches.size(); ++row)
    if (!matches[row].empty()) part.Rows.emplace_back(uint32_t(row), matches[row]);
  return part;
}

std::string MergeCompareParts(const std::vector<TComparePart>& parts) {
  if (parts.empty()) throw std::runtime_error("There are no parts to merge.");
  const TComparePart& first = parts[0];
  const size_t count = first.Shard.Count;
  std::vector<bool> seen(count, false);
  for (const TComparePart& p : parts) {
    if (p.Shard.Count != count)
      throw std::runtime_error("The parts come from runs of " + std::to_string(count) + " and " +
                               std::to_string(p.Shard.Count) + " shards.");
    if (seen[p.Shard.Index])
      throw std::runtime_error("Shard " + std::to_string(p.Shard.Index + 1) + "/" +
                               std::to_string(count) + " is given twice.");
    seen[p.Shard.Index] = true;
    // The thresholds are compared by bit pattern, matching how they were encoded.
    if (std::bit_cast<uint32_t>(p.Similarity) != std::bit_cast<uint32_t>(first.Similarity) ||
        p.Tolerant != first.Tolerant || p.TargetsListed != first.TargetsListed ||
        p.ShortFiles != first.ShortFiles)
      throw std::runtime_error("The parts were compared with different settings.");
    if (p.Sources != first.Sources || p.Targets != first.Targets)
      throw std::runtime_error("The parts compared different files (shard " +
                               std::to_string(p.Shard.Index + 1) +
                               " saw other files or another cache).");
    if (p.Digest != first.Digest)
      throw std::runtime_error(
          "The parts come from different runs: shard " + std::to_string(p.Shard.Index + 1) +
          " saw other contents of the files (a file changed, or another cache was used) than "
          "shard " +
          std::to_string(first.Shard.Index + 1) + ". Compare every shard again.");
  }
  for (size_t k = 0; k < count; ++k)
    if (!seen[k])
      throw std::runtime_error("Shard " + std::to_string(k + 1) + "/" + std::to_string(count) +
                               " is missing.");

  TRowMatches matches(first.Sources.size());
  // Candidates index the targets when targets were listed, else the sources themselves.
  const size_t candidates = first.TargetsListed ? first.Targets.size() : first.Sources.size();
  for (const TComparePart& p : parts)
    for (const auto& [row, rowMatches] : p.Rows) {
      // A row must lie in a block its shard takes and in no filled slot; since only non-empty rows
      // are stored, a repeated row finds its slot filled. With Count 2, shard index 1 may not hold
      // a row of block 0.
      if (row >= matches.size() || !p.Shard.Takes(CompareBlockOf(row)) || !matches[row].empty())
        throw std::runtime_error("The part of shard " + std::to_string(p.Shard.Index + 1) +
                                 " holds a row it did not compare.");
      // Out-of-range candidates are an error here, where GroupMatches would skip them quietly.
      for (const TRowMatch& m : rowMatches)
        if (m.Candidate >= candidates)
          throw std::runtime_error("The part of shard " + std::to_string(p.Shard.Index + 1) +
                                   " names a file that is not listed.");
      matches[row] = rowMatches;
    }

  // Records of the paths alone: grouping and the result text need nothing else.
  const auto recordsOf = [](const std::vector<TPartFile>& files) {
    TRecords records;
    records.reserve(files.size());
    for (const TPartFile& f : files)
      records.push_back(std::make_unique<TFileRecord>(f.Path, false));
    return records;
  };
  const TRecords sources = recordsOf(first.Sources), targets = recordsOf(first.Targets);
  // Maps each rebuilt record to the canonical path its part recorded; the strings live in first,
  // which outlasts the grouping.
  std::unordered_map<const TFileRecord*, const std::string*> canonical;
  for (size_t i = 0; i < sources.size(); ++i)
    canonical.emplace(sources[i].get(), &first.Sources[i].Canonical);
  for (size_t i = 0; i < targets.size(); ++i)
    canonical.emplace(targets[i].get(), &first.Targets[i].Canonical);
  TDFinder finder;
  GroupMatches(finder, sources, targets, matches, first.TargetsListed,
               [&canonical](const TFileRecord& r) { return *canonical.at(&r); });
  std::string text = BatchResultText(finder);
  finder.ClearGroups();  // the groups refer to the records, which end here
  return text;
}

}  // namespace sonvera
