#include "scan/BatchCompare.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "persist/TSettings.h"
#include "platform/AtomicFile.h"
#include "platform/Files.h"
#include "platform/SystemInfo.h"
#include "scan/CompareTask.h"
#include "scan/ListFile.h"
#include "scan/LoadTask.h"
#include "scan/TDFinder.h"
#include "scan/TThreadPool.h"
#include "shell/TLog.h"

namespace sonvera {
namespace {

using TRecords = std::vector<std::unique_ptr<TDImage>>;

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

// Turns the listed paths into records in `destination`, in the order of the list: from the cache
// when it holds a valid entry, else through load tasks (which store what they fingerprint).
// Missing and empty files are dropped from the list.
void LoadRecords(TDFinder& finder, const TSettings& settings, std::vector<std::string>& paths,
                 TRecords& destination) {
  DropRepeatedFiles(paths);
  std::swap(finder.FileList, destination);  // load tasks append to FileList
  const auto phase = std::make_shared<TLoadPhase>();
  {
    TThreadPool pool(platform::ProcessorCount(), PoolPriorityFor(settings.Priority));
    // Dropped lines are closed up in one pass at the end.
    size_t kept = 0;
    for (size_t i = 0; i < paths.size(); ++i) {
      try {
        const std::string& path = paths[i];
        int64_t size = 0;
        int32_t date = -1;
        ReadFileStamp(path, size, date);
        if (size == 0) continue;
        const std::string plain = WithoutLongPathPrefix(path);
        std::unique_ptr<TDImage> record;
        {
          std::lock_guard lock(program::CacheLock);
          const THashImage* e =
              program::CacheStore ? program::CacheStore->ValidEntry(plain, size, date) : nullptr;
          if (e != nullptr) record = program::CacheStore->RecordFor(path, *e);
        }
        if (record) {
          phase->WithList([&] {
            finder.MarkFolder(*record);
            finder.FileList.push_back(std::move(record));
          });
        } else {
          auto work = std::make_shared<TResampler>(path, 0);
          pool.Submit([work, &finder, phase] { LoadTask(*work, finder, true, *phase); });
        }
        if (kept != i) paths[kept] = std::move(paths[i]);
        ++kept;
      } catch (const std::exception& e) {
        LogLine(std::string("*** Error: ") + e.what());
      }
    }
    paths.resize(kept);
  }                // the pool waits for every load task here (each at most its hang time-out)
  phase->Close();  // a task abandoned by the pool adds nothing from now on
  std::swap(finder.FileList, destination);

  // The order of the list, not the order in which the tasks finished.
  std::unordered_map<std::string_view, size_t> position;
  for (size_t i = 0; i < paths.size(); ++i) position.emplace(paths[i], i);
  const auto at = [&](const std::unique_ptr<TDImage>& r) {
    const auto it = position.find(r->FullPath());
    return it == position.end() ? paths.size() : it->second;
  };
  std::stable_sort(destination.begin(), destination.end(),
                   [&](const auto& x, const auto& y) { return at(x) < at(y); });
}

// With targets, a target that is the source file itself (listed in both lists) is no duplicate
// of it: such members leave the source's group, and a group left alone goes.
void DropSelfMatches(TDFinder& finder) {
  for (auto& group : finder.GroupList) {
    const std::string source = CanonicalPath((*group)[0]->FullPath());
    if (source.empty()) continue;
    std::erase_if(*group, [&](const TGroupMember& m) {
      return m.Record != (*group)[0].Record && CanonicalPath(m->FullPath()) == source;
    });
    if (group->size() < 2) {
      for (const TGroupMember& m : *group)
        if (m->Group == group.get()) m->Group = nullptr;
      group->clear();
    }
  }
  std::erase_if(finder.GroupList, [](const auto& g) { return g->empty(); });
}

std::string ResultText(const TDFinder& finder) {
  std::string text;
  for (const auto& group : finder.GroupList) {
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

}  // namespace

void BatchCompare(TDFinder& finder, const TSettings& settings, const std::string& cachePath) {
  finder.FileList.clear();
  finder.PathList.clear();
  finder.GroupList.clear();
  if (!platform::FileExists(finder.SourceListFile)) {
    LogLine("*** Error: Could not find \"-src_list\" file: " + finder.SourceListFile);
    return;
  }
  ReadListFile(finder.SourceListFile, finder.PathList);
  finder.TolerantMatch = settings.TolerantMatch;
  {
    std::lock_guard lock(program::CacheLock);
    program::CacheStore.reset();
    try {
      auto store = std::make_unique<TStorage>();
      store->Open(TStorage::IndexPathFor(cachePath, true, ""), finder.TolerantMatch);
      program::CacheStore = std::move(store);
    } catch (const std::exception& e) {
      LogLine(std::string("*** Error: ") + e.what());
      return;
    }
  }
  TRecords sources;
  std::vector<std::string> targets;
  if (platform::FileExists(finder.TargetListFile)) ReadListFile(finder.TargetListFile, targets);
  const bool targetsListed = !targets.empty();
  if (!finder.PathList.empty()) LoadRecords(finder, settings, finder.PathList, sources);
  if (!targets.empty()) LoadRecords(finder, settings, targets, finder.FileList);
  {
    std::lock_guard lock(program::CacheLock);
    try {
      program::CacheStore->Save();
    } catch (const std::exception& e) {
      // The comparison is still worth writing; the cache is rebuilt next time.
      LogLine(std::string("*** Error: ") + e.what());
    }
    program::CacheStore.reset();
  }

  const double threshold = double(settings.Similarity) / 100;
  {
    // The tables outlive the pool, whose destruction waits for the tasks that read them.
    const TCompareTable targetTable(finder.FileList, finder.TolerantMatch),
        sourceTable(sources, finder.TolerantMatch);
    // Matches are grouped in the order of the sources, so the result is the same every run.
    TMatchOrder order(sources.size());
    TThreadPool pool(platform::ProcessorCount(), PoolPriorityFor(settings.Priority));
    // The sources go to the pool in blocks that walk the table tile by tile, in list order.
    const bool againstTargets = targetsListed && !finder.FileList.empty();
    const bool amongSources = !targetsListed && finder.FileList.empty();
    if (againstTargets || amongSources) {
      for (size_t first = 0; first < sources.size(); first += kCompareBlockRows) {
        std::vector<TComparer> block;
        for (size_t i = first; i < std::min(sources.size(), first + kCompareBlockRows); ++i)
          block.push_back(
              againstTargets ? TComparer{-1, &targetTable, sources[i].get(), true, &order, i}
                             : TComparer{int(i), &sourceTable, sources[i].get(), false, &order, i});
        pool.Submit([&finder, work = std::move(block), threshold] {
          CompareBlock(work, finder, threshold);
        });
      }
    }
  }
  if (targetsListed) DropSelfMatches(finder);
  try {
    platform::WriteFileAtomically(finder.ResultFile, ResultText(finder));
  } catch (const std::exception& e) {
    LogLine(std::string("*** Error: ") + e.what());
  }
  // The groups refer to the source records, which end here.
  finder.GroupList.clear();
}

}  // namespace sonvera
