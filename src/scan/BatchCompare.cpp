#include "scan/BatchCompare.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <thread>

#include "persist/TSettings.h"
#include "platform/AtomicFile.h"
#include "scan/CompareTask.h"
#include "scan/ListFile.h"
#include "scan/LoadTask.h"
#include "scan/TDFinder.h"
#include "scan/TThreadPool.h"
#include "shell/TLog.h"

namespace sonvera {
namespace {

using TRecords = std::vector<std::unique_ptr<TDImage>>;

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Turns the listed paths into records in `destination`: from the cache when it holds a valid
// entry, else through load tasks (which store what they fingerprint). Missing and empty files
// are dropped from the list.
void LoadRecords(TDFinder& finder, const TSettings& settings, std::vector<std::string>& paths,
                 TRecords& destination) {
  std::swap(finder.FileList, destination);  // load tasks append to FileList
  {
    TThreadPool pool(ProcessorCount(), PoolPriorityFor(settings.Priority));
    for (size_t i = 0; i < paths.size();) {
      try {
        const std::string& path = paths[i];
        int64_t size = 0;
        int32_t date = -1;
        ReadFileStamp(path, size, date);
        if (size == 0) {
          paths.erase(paths.begin() + ptrdiff_t(i));
          continue;
        }
        const std::string plain = WithoutLongPathPrefix(path);
        std::unique_ptr<TDImage> record;
        {
          std::lock_guard lock(program::CacheLock);
          const THashImage* e = program::CacheStore ? program::CacheStore->Lookup(plain) : nullptr;
          if (e != nullptr && e->FileSize == size && e->FileDate == date)
            record = program::CacheStore->RecordFor(path, *e);
        }
        if (record) {
          std::lock_guard lock(program::FileListLock);
          finder.FileList.push_back(std::move(record));
        } else {
          auto work = std::make_shared<TResampler>(path, 0);
          pool.Submit([work, &finder] { LoadTask(*work, finder, true); });
        }
        ++i;
      } catch (const std::exception& e) {
        LogLine(std::string("*** Error: ") + e.what());
        paths.erase(paths.begin() + ptrdiff_t(i));
      }
    }
  }  // the pool waits for every load task here
  std::swap(finder.FileList, destination);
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
  if (!FileExists(finder.SourceListFile)) {
    LogLine("*** Error: Could not find \"-src_list\" file: " + finder.SourceListFile);
    return;
  }
  ReadListFile(finder.SourceListFile, finder.PathList);
  {
    std::lock_guard lock(program::CacheLock);
    program::CacheStore.reset();
    try {
      auto store = std::make_unique<TStorage>();
      store->Open(TStorage::IndexPathFor(cachePath, true, ""));
      program::CacheStore = std::move(store);
    } catch (const std::exception& e) {
      LogLine(std::string("*** Error: ") + e.what());
      return;
    }
  }
  TRecords sources;
  std::vector<std::string> targets;
  if (FileExists(finder.TargetListFile)) ReadListFile(finder.TargetListFile, targets);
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
    const TCompareTable targetTable(finder.FileList), sourceTable(sources);
    TThreadPool pool(ProcessorCount(), PoolPriorityFor(settings.Priority));
    if (targetsListed && !finder.FileList.empty()) {
      for (auto& source : sources)
        pool.Submit([&finder, &source, &targetTable, threshold] {
          CompareTask({-1, &targetTable, source.get(), true}, finder, threshold);
        });
    } else if (!targetsListed && finder.FileList.empty()) {
      for (size_t i = 0; i < sources.size(); ++i)
        pool.Submit([&finder, &sources, &sourceTable, i, threshold] {
          CompareTask({int(i), &sourceTable, sources[i].get(), false}, finder, threshold);
        });
    }
  }
  try {
    platform::WriteFileAtomically(finder.ResultFile, ResultText(finder));
  } catch (const std::exception& e) {
    LogLine(std::string("*** Error: ") + e.what());
  }
  // The groups refer to the source records, which end here.
  finder.GroupList.clear();
}

}  // namespace sonvera
