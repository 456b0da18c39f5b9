#include "batch/BatchCompare.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "batch/ListFile.h"
#include "engine/CompareTask.h"
#include "engine/LoadTask.h"
#include "engine/TThreadPool.h"
#include "eventlog/TLog.h"
#include "persist/TSettings.h"
#include "platform/AtomicFile.h"
#include "platform/Files.h"
#include "platform/SystemInfo.h"
#include "results/TDFinder.h"
#include "store/TStorage.h"

namespace sonvera {
namespace {

// The file a path names, as one canonical path (links resolved), or "" when it cannot be found.
std::string CanonicalPath(const std::string& path) {
  return platform::RealPath(WithoutLongPathPrefix(path));
}

// Drops the lines that name a file an earlier line names (the same path, or a link to it): one
// file must never be reported as its own duplicate. Hard links stay: they are separate entries,
// and removing one never removes the other.
void DropRepeatedFiles(std::vector<std::string>& paths) {
  std::unordered_set<std::string> seen;
  std::erase_if(paths, [&](const std::string& path) {
    const std::string real = CanonicalPath(path);
    return !real.empty() && !seen.insert(real).second;
  });
}

// With targets, a target that is the source file itself (listed in both lists) is no duplicate
// of it: such members leave the source's group, and a group left alone goes.
void DropSelfMatches(TDFinder& finder,
                     const std::function<std::string(const TFileRecord&)>& canonical) {
  std::unordered_map<const TDGroup*, std::string> sources;
  for (const auto& group : finder.Groups()) sources[group.get()] = canonical(*(*group)[0]);
  finder.Prune(
      [&](const TDGroup& group, const TGroupMember& m) {
        const std::string& source = sources.at(&group);
        return source.empty() || m.Record == group[0].Record || canonical(*m) != source;
      },
      2);
}

// A task that failed leaves the run without some of its records or matches: the run fails.
void ThrowWhenFailed(const TThreadPool& pool) {
  if (std::string why = pool.Failure(); !why.empty())
    throw std::runtime_error("A task of the comparison failed: " + why);
}

}  // namespace

void OpenBatchCache(TDFinder& finder, const std::string& cachePath, bool tolerant) {
  TMutexLock lock(program::CacheLock);
  finder.Cache.Reset();
  auto store = std::make_unique<TStorage>();
  store->Open(TStorage::IndexPathFor(cachePath, true, ""), tolerant);
  finder.Cache.Reset(std::move(store));
}

std::string CloseBatchCache(TDFinder& finder, bool save) {
  TMutexLock lock(program::CacheLock);
  std::string failure;
  if (finder.Cache) {
    if (const std::string damage = finder.Cache->Damage().Text(); !damage.empty())
      BatchWarning(damage);
  }
  if (save && finder.Cache) {
    try {
      finder.Cache->Save();
    } catch (const std::exception& e) {
      // The comparison is still worth writing; the cache is rebuilt next time.
      LogLine(std::string("*** Error: ") + e.what());
      failure = e.what();
    }
  }
  finder.Cache.Reset();
  return failure;
}

size_t LoadListedRecords(TDFinder& finder, const TSettings& settings,
                         std::vector<std::string>& paths, TRecords& destination, bool storeNew) {
  DropRepeatedFiles(paths);
  const size_t before = destination.size();
  finder.SwapRecords(destination);  // load tasks append to the finder's records
  const auto phase = std::make_shared<TLoadPhase>();
  size_t cached = 0;
  {
    TThreadPool pool(platform::ProcessorCount(), PoolPriorityFor(settings.Priority));
    // Dropped lines are closed up in one pass at the end.
    size_t kept = 0;
    for (size_t i = 0; i < paths.size(); ++i) {
      try {
        const std::string& path = paths[i];
        int64_t size = 0;
        int32_t date = -1;
        platform::TFileId id;
        ReadFileStamp(path, size, date, &id);
        if (size == 0) continue;
        const std::string plain = WithoutLongPathPrefix(path);
        std::unique_ptr<TFileRecord> record;
        {
          TMutexLock lock(program::CacheLock);
          const TCacheEntry* e =
              finder.Cache ? finder.Cache->ValidEntry(plain, size, date) : nullptr;
          if (e != nullptr && CachedRecordWanted(*e, finder))
            record = finder.Cache->RecordFor(path, *e);
        }
        if (record) record->FileId = id;
        if (record) {
          phase->WithList([&] {
            finder.MarkFolder(*record);
            finder.AddRecord(std::move(record));
          });
          ++cached;
        } else {
          auto work = std::make_shared<TLoadJob>(path, 0);
          pool.Submit(
              [work, &finder, phase, storeNew] { LoadTask(*work, finder, storeNew, *phase); });
        }
        if (kept != i) paths[kept] = std::move(paths[i]);
        ++kept;
      } catch (const std::exception& e) {
        LogLine(std::string("*** Error: ") + e.what());
      }
    }
    paths.resize(kept);
    pool.Finish();  // waits for every load task (each at most its hang time-out)
    ThrowWhenFailed(pool);
  }
  phase->Close();  // a task abandoned by the pool adds nothing from now on
  finder.SwapRecords(destination);
  const size_t fingerprinted = destination.size() - before - cached;

  // The order of the list, not the order in which the tasks finished.
  std::unordered_map<std::string_view, size_t> position;
  for (size_t i = 0; i < paths.size(); ++i) position.emplace(paths[i], i);
  const auto at = [&](const std::unique_ptr<TFileRecord>& r) {
    const auto it = position.find(r->FullPath());
    return it == position.end() ? paths.size() : it->second;
  };
  std::stable_sort(destination.begin(), destination.end(),
                   [&](const auto& x, const auto& y) { return at(x) < at(y); });
  return fingerprinted;
}

size_t CompareBlockOf(size_t row) {
  return row / kCompareBlockRows;
}

TRowMatches CompareRows(const TRecords& sources, const TRecords& targets, bool targetsListed,
                        bool tolerant, double threshold, int priority, TShard shard) {
  TRowMatches matches(sources.size());
  // The tables outlive the pool, whose destruction waits for the tasks that read them.
  const TCompareTable targetTable(targets, tolerant), sourceTable(sources, tolerant);
  TThreadPool pool(platform::ProcessorCount(), PoolPriorityFor(priority));
  const bool againstTargets = targetsListed && !targets.empty();
  const bool amongSources = !targetsListed && targets.empty();
  if (!againstTargets && !amongSources) return matches;
  // Each row's matches land in its own slot, so the blocks need no order among them.
  const TMatchSink sink = [&matches](const TCompareJob& work, size_t candidate, float score) {
    matches[work.Ticket].push_back({uint32_t(candidate), score});
  };
  // The rows go to the pool in blocks that walk the table tile by tile, in list order.
  for (size_t first = 0; first < sources.size(); first += kCompareBlockRows) {
    if (!shard.Takes(CompareBlockOf(first))) continue;
    std::vector<TCompareJob> block;
    for (size_t i = first; i < std::min(sources.size(), first + kCompareBlockRows); ++i)
      block.push_back(againstTargets
                          ? TCompareJob{-1, &targetTable, sources[i].get(), true, nullptr, i}
                          : TCompareJob{int(i), &sourceTable, sources[i].get(), false, nullptr, i});
    pool.Submit(
        [&sink, work = std::move(block), threshold] { CompareBlock(work, sink, threshold); });
  }
  pool.Finish();
  ThrowWhenFailed(pool);
  return matches;
}

void GroupMatches(TDFinder& finder, const TRecords& sources, const TRecords& targets,
                  const TRowMatches& matches, bool targetsListed,
                  const std::function<std::string(const TFileRecord&)>& canonical) {
  const TRecords& candidates = targetsListed ? targets : sources;
  for (size_t row = 0; row < matches.size() && row < sources.size(); ++row)
    for (const TRowMatch& m : matches[row])
      if (m.Candidate < candidates.size())
        finder.AddMatch(m.Score, *sources[row], *candidates[m.Candidate], targetsListed);
  if (targetsListed) DropSelfMatches(finder, canonical);
}

std::string CanonicalFile(const TFileRecord& record) {
  return CanonicalPath(record.FullPath());
}

std::string BatchResultText(const TDFinder& finder) {
  std::string text;
  for (const auto& group : finder.Groups()) {
    if (group->empty()) continue;
    text += "* DUPLICATES OF * : " + (*group)[0]->PlainFullPath() + "\r\n";
    for (size_t k = 1; k < group->size(); ++k) {
      const TGroupMember& member = (*group)[k];
      char head[96];
      std::snprintf(head, sizeof head, "*** DUPLICATE %d (SIMILARITY %.2f) *** : ", int(k),
                    double(member.Similarity));
      text += head + member->PlainFullPath() + "\r\n";
    }
  }
  return text;
}

void BatchCompare(TDFinder& finder, const TSettings& settings, const std::string& cachePath) {
  finder.Reset();
  if (!platform::FileExists(finder.SourceListFile)) {
    LogLine("*** Error: Could not find \"-src_list\" file: " + finder.SourceListFile);
    return;
  }
  if (!ReadListFile(finder.SourceListFile, finder.PathList))
    throw std::runtime_error("The source list " + finder.SourceListFile +
                             " cannot be read: " + platform::WhyNotReadable(finder.SourceListFile));
  finder.TolerantMatch = settings.TolerantMatch;
  finder.ShortFiles = settings.ShortFiles;
  finder.MeasureQuality = settings.MeasureTrueQuality;
  OpenBatchCache(finder, cachePath,
                 finder.TolerantMatch);  // a cache that cannot be had fails the run
  TRecords sources;
  std::vector<std::string> targets;
  if (!finder.TargetListFile.empty()) {
    // Without targets the sources are compared among themselves, but a target list that was
    // named and is not there is most likely a typing error: say so.
    if (!platform::IsRegularFile(finder.TargetListFile) ||
        !ReadListFile(finder.TargetListFile, targets))
      BatchWarning("The target list " + finder.TargetListFile + " cannot be read (" +
                   platform::WhyNotReadable(finder.TargetListFile) +
                   "); the sources are compared among themselves.");
  }
  const bool targetsListed = !targets.empty();
  std::string cacheFailure;
  try {
    if (!finder.PathList.empty())
      LoadListedRecords(finder, settings, finder.PathList, sources, true);
    if (!targets.empty()) {
      TDFinder::TFiles loaded;
      finder.SwapRecords(loaded);
      LoadListedRecords(finder, settings, targets, loaded, true);
      finder.SwapRecords(loaded);
    }
  } catch (...) {
    CloseBatchCache(finder, false);
    throw;
  }
  cacheFailure = CloseBatchCache(finder, true);

  const TRowMatches matches =
      CompareRows(sources, finder.Files(), targetsListed, finder.TolerantMatch,
                  double(settings.Similarity) / 100, settings.Priority);
  GroupMatches(finder, sources, finder.Files(), matches, targetsListed, CanonicalFile);
  const std::string text = BatchResultText(finder);
  // The groups refer to the source records, which end here.
  finder.ClearGroups();
  platform::WriteFileAtomically(finder.ResultFile, text);  // throws why it cannot
  if (!cacheFailure.empty())
    throw std::runtime_error("The results were written, but the cache could not be saved: " +
                             cacheFailure);
}

void BatchWarning(const std::string& text) {
  LogLine("*** Warning: " + text);
  std::fprintf(stderr, "Warning: %s\n", text.c_str());
}

}  // namespace sonvera
