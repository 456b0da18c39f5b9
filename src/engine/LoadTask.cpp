#include "engine/LoadTask.h"

#include <cmath>
#include <stdexcept>

#include "audio/TAudioStream.h"
#include "audio/TMixer.h"
#include "eventlog/TLog.h"
#include "fingerprint/Pools.h"
#include "results/TDFinder.h"

namespace sonvera {
namespace {

constexpr uint32_t kMinDuration = 30;
constexpr uint32_t kShortMinDuration = 5;  // with short files

std::string Quoted(const std::string& path) {
  return "\"" + path + "\"";
}

}  // namespace

TLoadJob::TLoadJob(const std::string& fullPath, uint32_t contentHash)
    : Record(std::make_unique<TFileRecord>(fullPath, true)) {
  Record->ContentHash = contentHash;
}

bool CachedRecordWanted(const TCacheEntry& entry, const TDFinder& finder) {
  return finder.ShortFiles || entry.Duration >= int32_t(kMinDuration);
}

void TLoadPhase::Close() {
  {
    TMutexLock lock(program::CacheLock);
    cacheOpen_ = false;
  }
  TMutexLock lock(program::FileListLock);
  listOpen_ = false;
}

void LoadTask(TLoadJob& work, TDFinder& finder, bool useCache, TLoadPhase& phase) {
  std::string path = work.Record ? work.Record->PlainFullPath() : std::string();
  try {
    std::unique_ptr<TFileRecord> record = LoadRecord(work, finder, phase);
    if (record) DeliverRecord(std::move(record), finder, useCache && work.Cacheable, phase);
  } catch (const std::exception& e) {
    // One file that cannot be loaded is skipped, and the user is told; the scan goes on.
    phase.WithList([&] {
      LogLine("*** ERROR Loading *** " + path + " :" + e.what());
      if (!phase.Stopping()) finder.Skipped.push_back({path, e.what(), false});
    });
  }
}

std::unique_ptr<TFileRecord> LoadRecord(TLoadJob& work, TDFinder& finder, TLoadPhase& phase) {
  using namespace audio;
  std::unique_ptr<TFileRecord> record = std::move(work.Record);
  if (!record) return nullptr;
  const std::string path = record->PlainFullPath();
  const auto log = [&](const std::string& line) { phase.WithList([&] { LogLine(line); }); };
  // A file left out is told to the user, not only to the log.
  const auto skip = [&](const std::string& reason, bool tooShort = false) {
    if (!phase.Stopping())
      phase.WithList([&] { finder.Skipped.push_back({path, reason, tooShort}); });
    return nullptr;
  };
  const bool open = phase.WithList([&] {
    finder.Progress.fetch_add(1);
    LogLine("Loading " + Quoted(path));
  });
  if (!open) return nullptr;

  TAudioError error = TAudioError::Ok;
  std::unique_ptr<TAudioStream> info = TAudioStream::Open(record->FullPath(), kFlagsInfo, error);
  if (phase.Stopping() || !info) {
    if (!info) {
      log("*** ERROR Loading *** " + Quoted(path) + "; Error: " + std::to_string(int(error)));
      return skip(AudioErrorText(error));
    }
    return nullptr;
  }
  auto block = FingerprintPools().FloatArrays.Acquire();

  record->Channels = uint8_t(info->Info().Channels);
  const uint32_t resolution = BitResolution(info->Info());
  record->SampleRate = uint32_t(info->Frequency());
  record->Duration = LengthSeconds(*info);
  const bool shortFiles = finder.ShortFiles;
  if (record->Duration < (shortFiles ? kShortMinDuration : kMinDuration))
    return skip(shortFiles ? "shorter than 5 seconds" : "shorter than 30 seconds", true);

  record->BitsPerSample = resolution;
  ReadFileStamp(record->FullPath(), record->FileSize, record->FileDate, &record->FileId);
  record->BitRate = BitRateOf(record->FileSize, record->Duration);

  auto fingerprintWork = FingerprintPools().WorkRecords.Acquire();
  const bool tolerant = finder.TolerantMatch;
  if (tolerant) fingerprintWork->KeepOffsetSamples();
  try {
    // The mixer decodes from the stream's decoder itself, whatever format the stream would
    // deliver, so the stream opened for the information serves: the file is probed once.
    TMixer mixer(std::move(info));
    if (finder.MeasureQuality) mixer.MeasureQuality();  // from the same frames, at their own rate
    auto* samples = reinterpret_cast<uint8_t*>(block->data());
    bool wantsMore = true;
    while (wantsMore) {
      const int64_t n = mixer.GetData(samples, kMaxReadBytes);
      if (n < 0 || n > int64_t(kMaxReadBytes)) throw std::runtime_error("Invalid audio file.");
      if (n == 0) break;
      wantsMore = fingerprintWork->Accumulate(std::span<const float>(block->data(), size_t(n) / 4));
    }
    // After the leading silence.
    if (!shortFiles && fingerprintWork->Held() < kSamplesKept)
      return skip("less than 30 seconds of sound can be decoded", true);
    if (shortFiles && fingerprintWork->Held() < kShortSamplesHeld)
      return skip("less than 5 seconds of sound can be decoded", true);
    // A file of 30 s or more with less sound is compared only with short files on: kept out of
    // the cache, where a scan without them would take it for a whole fingerprint.
    work.Cacheable = record->Duration < kMinDuration || fingerprintWork->Held() >= kSamplesKept;
    TCompactBlock compact{};
    auto offsets = tolerant ? std::make_unique<TOffsetPrints>() : nullptr;
    if (!FinishFingerprint(*fingerprintWork, int32_t(record->Duration * 30), compact, offsets.get(),
                           shortFiles ? kShortSamplesHeld : kMinSamplesHeld))
      return skip("no fingerprint could be made of its sound");
    record->FingerPrint->Expand(compact);
    record->Offsets = std::move(offsets);
    record->Quality = mixer.Quality();
  } catch (const std::exception& e) {
    log("*** ERROR Loading *** " + Quoted(path) + " :" + e.what());
    return skip(std::string("its audio cannot be decoded (") + e.what() + ")");
  }
  fingerprintWork.Reset();
  log("Loaded " + Quoted(path));
  return record;
}

void DeliverRecord(std::unique_ptr<TFileRecord> record, TDFinder& finder, bool useCache,
                   TLoadPhase& phase) {
  if (useCache) {
    phase.WithCache([&] {
      if (!finder.Cache) return;
      finder.Cache->Store(*record);
      try {
        finder.Cache->SaveWhenLarge();  // a cold scan's memory stays bounded
      } catch (const std::exception&) {
        // The records stay pending; the save at the end of loading tries again and reports.
      }
    });
  }
  // The cache has what it needs; the tolerant match also shifts whole frames.
  record->PackFingerPrint(/*dropExpanded=*/true, /*withShifts=*/finder.TolerantMatch);
  phase.WithList([&] {
    finder.MarkFolder(*record);
    finder.AddRecord(std::move(record));
  });
}

}  // namespace sonvera
