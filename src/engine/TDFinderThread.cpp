#include "engine/TDFinderThread.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <unordered_set>

#include "audio/MediaInfo.h"
#include "audio/TAudioStream.h"
#include "base/ProgramValues.h"
#include "engine/CompareTask.h"
#include "engine/LoadTask.h"
#include "engine/OtherMethods.h"
#include "engine/TFolderWalker.h"
#include "engine/TThreadPool.h"
#include "eventlog/TLog.h"
#include "fingerprint/Pools.h"
#include "persist/FileMatchRules.h"
#include "persist/TSettings.h"
#include "platform/Files.h"
#include "platform/KnownFolders.h"
#include "platform/SystemInfo.h"
#include "platform/ThreadPriority.h"
#include "results/TDFinder.h"
#include "results/TScanPhase.h"

namespace sonvera {

TDFinderThread::TDFinderThread(TDFinder& finder, const TSettings& settings, TFolderWalker& findFile,
                               std::string cacheName, IScanReports& reports, TPauseGate& gate)
    : finder_(finder),
      settings_(settings),
      findFile_(findFile),
      cacheName_(std::move(cacheName)),
      reports_(reports),
      gate_(gate) {
  processors_ = platform::ProcessorCount();
}

TDFinderThread::~TDFinderThread() {
  Join();
}

void TDFinderThread::Start() {
  thread_ = std::thread([this] {
    platform::SetCurrentThreadPriority(PoolPriorityFor(settings_.Priority));
    Execute();
  });
}

void TDFinderThread::Join() {
  if (thread_.joinable()) thread_.join();
}

bool TDFinderThread::Stopped() const {
  return finder_.Stop.stop_requested();
}

void TDFinderThread::Execute() {
  // The stop is left as the owner set it: a stop asked for before the thread got going counts.
  finder_.Reset();
  if (finder_.FolderList.empty()) {
    reports_.Terminated();
    return;
  }
  terminate_ = false;
  failure_.clear();
  // Full paths from here on: the results, the project and every later action on a file must
  // mean the same file whatever folder the program then runs in.
  try {
    for (TFolderEntry& f : finder_.FolderList)
      if (!f.Path.starts_with('/')) f.Path = WithTrailingSlash(platform::AbsolutePath(f.Path));
  } catch (const std::exception& e) {
    reports_.ErrorBox(e.what());
    reports_.Terminated();
    return;
  }
  finder_.Phase = spListing;
  reports_.PhaseStarted(spListing);
  const auto method = TCompareMethod(settings_.FindMode);
  finder_.Method = method;

  TRunLog log(settings_.EnableLog);
  if (settings_.EnableLog) LogLine(SystemDescription());
  const auto endLog = [&] { log.End(); };

  finder_.TolerantMatch = method == cmAudio && settings_.TolerantMatch;
  finder_.ShortFiles = method == cmAudio && settings_.ShortFiles;
  finder_.MeasureQuality = settings_.MeasureTrueQuality;
  const bool useCache = method == cmAudio && !cacheName_.empty();
  if (useCache) {
    TMutexLock lock(program::CacheLock);
    finder_.Cache.Reset();
    try {
      auto store = std::make_unique<TStorage>();
      store->Open(TStorage::IndexPathFor(cacheName_, false, settings_.CacheFolder),
                  finder_.TolerantMatch);
      finder_.Cache.Reset(std::move(store));
    } catch (const std::exception& e) {
      reports_.ErrorBox(e.what());
      endLog();
      reports_.Terminated();
      return;
    }
  }

  List();
  Prune(method);
  Load(method);
  if (!terminate_ && !Stopped() && failure_.empty()) Compare(method);
  if (!failure_.empty()) {
    // Groups made without every match are not shown as if they were the result.
    finder_.ClearGroups();
    LogLine("*** Error: the scan failed: " + failure_);
    reports_.ErrorBox("The scan failed: " + failure_);
  }

  finder_.Phase = spFinished;
  if (Stopped()) LogLine("Aborted by user");
  endLog();
  reports_.Terminated();
}

void TDFinderThread::List() {
  LogLine("Retrieving file list...");
  findFile_.Recurse = settings_.Recurse;
  findFile_.Abort = false;
  findFile_.OnNewPath = [this](TFolderWalker& find, const std::string&, bool& abort) {
    finder_.ListedFiles = int32_t(finder_.PathList.size() + find.Files.size());
    gate_.Pass(finder_.Stop.get_token());
    if (Stopped()) abort = true;
  };
  // Drop folder links whose target is listed too, or lies above another listed folder.
  std::vector<std::string> folders;
  for (const TFolderEntry& f : finder_.FolderList) folders.push_back(f.Path);
  for (size_t i = folders.size(); i-- > 0;) {
    const std::string target = TFolderWalker::ResolveLink(folders[i]);
    if (target == folders[i]) continue;
    const bool covered = std::any_of(folders.begin(), folders.end(), [&](const std::string& f) {
      return f == target || f.starts_with(target);
    });
    if (covered) folders.erase(folders.begin() + ptrdiff_t(i));
  }
  // One file reached through several listed folders or links is listed once.
  TWalkVisits visits;
  findFile_.Visits = &visits;
  findFile_.Unreadable.clear();
  findFile_.Unscanned.clear();
  for (const std::string& folder : folders) {
    if (!platform::IsFolder(folder)) continue;
    findFile_.Directory = folder;
    findFile_.Execute();
    if (Stopped()) break;
    for (std::string& path : findFile_.Files) finder_.PathList.push_back(std::move(path));
    finder_.ListedFiles = int32_t(finder_.PathList.size());
  }
  findFile_.Visits = nullptr;
  findFile_.OnNewPath = nullptr;
  finder_.Unscanned = findFile_.Unscanned;
  // What could not be looked into is told as the files the load leaves out are.
  for (const TFolderWalker::TUnreadable& u : findFile_.Unreadable) {
    LogLine("*** Cannot read " + u.Path + ": " + u.Reason);
    finder_.Skipped.push_back({WithoutLongPathPrefix(u.Path), u.Reason, false});
  }
  findFile_.Files.clear();
  LogLine("File list retrieved.");
  finder_.Phase = spIdle;
}

void TDFinderThread::Prune(TCompareMethod method) {
  LogLine("Removing filtered files from list...");
  auto& paths = finder_.PathList;
  // Identical content and equal sizes: a file whose size no other file has can join no group.
  const bool bySize = method == cmIdentical || method == cmFileSize;
  std::map<int64_t, int> sizes;  // 0 for a size seen once, more when shared
  std::vector<int64_t> kept;     // the size of each path the first pass keeps, in order
  // Each pass closes up the dropped paths in one sweep; once stopped, the rest stay.
  std::erase_if(paths, [&](const std::string& path) {
    if (Stopped()) return false;
    int64_t size = 0;
    int32_t date = -1;
    ReadFileStamp(path, size, date);
    const auto keep = [&] {
      kept.push_back(size);
      return false;
    };
    bool drop = size == 0;
    if (drop) {
      TMutexLock lock(program::FileListLock);
      finder_.Skipped.push_back({WithoutLongPathPrefix(path), "the file is empty", false});
    }
    if (!drop && settings_.EnableFilter) {
      const bool matches = ScanFilterMatches(settings_, WithoutLongPathPrefix(path), size, date);
      drop = settings_.FilterMode == TFilterMode::IncludeOnly ? !matches : matches;
    }
    if (!drop && bySize) {
      const auto [it, added] = sizes.emplace(size, 0);
      if (!added) ++it->second;
    }
    return drop || keep();
  });
  LogLine("Filtered files removed from list.");
  if (bySize && !Stopped()) {
    // The sizes of the first pass: no second look at every file.
    size_t n = 0;
    std::erase_if(paths, [&](const std::string&) {
      const auto it = sizes.find(kept[n++]);
      return it == sizes.end() || it->second == 0;
    });
  }
  finder_.FileCount = int32_t(paths.size());
  finder_.Phase = spLoading;
  reports_.PhaseStarted(spLoading);
  if (!Stopped()) {
    reports_.ProgressRange(2 * finder_.FileCount, 0);
    LogLine("Starting scan...");
  }
}

void TDFinderThread::Load(TCompareMethod method) {
  const auto phase = std::make_shared<TLoadPhase>(finder_.Stop.get_token());
  auto pool = std::make_unique<TThreadPool>(processors_, PoolPriorityFor(settings_.Priority));
  const bool cacheOpen = [this] {
    TMutexLock lock(program::CacheLock);
    return bool(finder_.Cache);
  }();
  TByteArrayPool buffers(processors_ + 1, kContentBlockSize);  // outlives the pool's tasks
  {
    const int count = finder_.FileCount;
    for (int i = 0; i < count && !Stopped(); ++i) {
      gate_.Pass(finder_.Stop.get_token());
      if (Stopped()) break;
      try {
        const std::string& path = finder_.PathList[size_t(i)];
        int64_t size = 0;
        int32_t date = -1;
        platform::TFileId id;
        if (!ReadFileStamp(path, size, date, &id)) continue;  // gone since listing
        const uint32_t hash = 0;
        if (method == cmAudio) {
          bool valid = false;
          std::unique_ptr<TFileRecord> record;
          if (cacheOpen) {
            TMutexLock lock(program::CacheLock);
            const TCacheEntry* e =
                finder_.Cache->ValidEntry(WithoutLongPathPrefix(path), size, date);
            // A record that fails its check is as good as none: the file is decoded again.
            if (e != nullptr && CachedRecordWanted(*e, finder_) && !Stopped())
              record = finder_.Cache->RecordFor(path, *e);
            valid = record != nullptr;
            if (valid) {
              finder_.Progress.fetch_add(1);
              record->ContentHash = hash;
              record->FileId = id;
            }
          }
          if (record) {
            finder_.MarkFolder(*record);
            TMutexLock lock(program::FileListLock);
            finder_.AddRecord(std::move(record));
          } else if (!valid && !Stopped()) {
            auto work = std::make_shared<TLoadJob>(path, hash);
            TDFinder& finder = finder_;
            pool->Submit(
                [work, &finder, cacheOpen, phase] { LoadTask(*work, finder, cacheOpen, *phase); });
          }
        } else if (method >= cmIdentical && method <= cmAlbum) {
          // What the compare needs, on the pool: the content's digest, the size, or the tags.
          // What the grid shows is read after the compare, for the files in groups only.
          if (method == cmIdentical) LogLine("Processing file: " + path);
          auto record = std::make_shared<std::unique_ptr<TFileRecord>>(
              std::make_unique<TFileRecord>(path, false));
          (*record)->FileSize = size;
          (*record)->FileDate = date;
          (*record)->FileId = id;
          pool->Submit([this, record, method, &buffers] {
            if (Stopped()) return;
            TFileRecord& r = **record;
            try {
              if (method == cmIdentical) {
                ContentHash(r.FullPath(), buffers, r.ContentDigest, false);
              } else if (method != cmFileSize) {
                const audio::TTagReader::TTags tags = audio::TTagReader().Read(r.FullPath());
                r.Title = tags.Title;
                r.Artist = tags.Artist;
                r.Album = tags.Album;
              }
              finder_.MarkFolder(r);
              finder_.Progress.fetch_add(1);
              TMutexLock lock(program::FileListLock);
              finder_.AddRecord(std::move(*record));
            } catch (const std::exception& e) {
              Skip(r.FullPath(), e.what());  // this file only; the scan goes on
            }
          });
        }
      } catch (const std::exception& e) {
        Skip(finder_.PathList[size_t(i)], e.what());  // this file only; the scan goes on
      }
    }
  }
  if (Stopped()) LogLine("Aborted by user");
  FinishPool(*pool);  // waits for every load task (each at most its hang time-out)
  pool.reset();
  phase->Close();  // a task abandoned by the pool adds nothing from now on
  TMutexLock lock(program::CacheLock);
  if (finder_.Cache) {
    if (const std::string damage = finder_.Cache->Damage().Text(); !damage.empty()) {
      LogLine("*** " + damage);
      finder_.Notes.push_back(damage);
    }
    try {
      finder_.Cache->Save();
    } catch (const std::exception& e) {
      reports_.ErrorBox(e.what());
    }
    if (!cacheName_.empty()) finder_.Cache.Reset();
  }
}

void TDFinderThread::DescribeGrouped(TCompareMethod method) {
  // Byte-identical copies read alike, so one of each group is read for all of them; one per
  // extension, which decides how a file is opened and its tags read.
  std::vector<std::vector<TFileRecord*>> batches;
  for (const auto& group : finder_.Groups()) {
    std::map<std::string, size_t> byExtension;
    for (const TGroupMember& member : *group) {
      if (method != cmIdentical) {
        batches.push_back({member.Record});
        continue;
      }
      const auto [it, added] = byExtension.emplace(member.Record->Extension, batches.size());
      if (added) batches.emplace_back();
      batches[it->second].push_back(member.Record);
    }
  }
  TRecordSet failed;
  TMutex failedLock;
  {
    TByteArrayPool buffers(processors_ + 1, kContentBlockSize);
    TThreadPool pool(processors_, PoolPriorityFor(settings_.Priority));
    for (const std::vector<TFileRecord*>& batch : batches) {
      if (Stopped()) break;
      pool.Submit([&, batch] {
        TFileRecord& first = *batch.front();
        std::string why;
        try {
          if (method == cmIdentical) {
            const std::array<uint64_t, 2> compared = first.ContentDigest;
            first.ContentHash = ContentHash(first.FullPath(), buffers, first.ContentDigest);
            if (first.ContentDigest != compared) why = "it changed during the scan";
          }
          audio::TAudioError error;
          const auto stream = audio::TAudioStream::Open(first.FullPath(), audio::kFlagsInfo, error);
          if (why.empty() && !audio::ReadFileInfo(stream.get(), first, audio::TTagReader()))
            why = stream ? "it has no length that can be read"
                         : std::string("it cannot be opened as audio: ") +
                               audio::AudioErrorText(error);
        } catch (const std::exception& e) {
          why = e.what();
        }
        if (!why.empty()) {
          TMutexLock lock(failedLock);
          for (TFileRecord* r : batch) {
            failed.insert(r);
            Skip(r->FullPath(), why);
          }
          return;
        }
        for (TFileRecord* r : batch) {
          if (r == &first) continue;
          r->ContentHash = first.ContentHash;
          r->Channels = first.Channels;
          r->BitsPerSample = first.BitsPerSample;
          r->SampleRate = first.SampleRate;
          r->Duration = first.Duration;
          r->BitRate = first.BitRate;
          r->Title = first.Title;
          r->Artist = first.Artist;
          r->Album = first.Album;
        }
      });
    }
    FinishPool(pool);
  }
  if (failed.empty()) return;
  // Files that are no audio leave their groups, and a group left with one file goes.
  TMutexLock lock(program::FileListLock);
  finder_.RemoveRecords(failed);
  finder_.PruneSingleFileGroups();
  std::stable_sort(finder_.Skipped.begin(), finder_.Skipped.end(),
                   [](const TSkippedFile& a, const TSkippedFile& b) { return a.Path < b.Path; });
}

void TDFinderThread::Skip(const std::string& path, const std::string& reason) {
  LogLine("*** ERROR Loading *** " + path + " :" + reason);
  TMutexLock lock(program::FileListLock);
  finder_.Skipped.push_back({WithoutLongPathPrefix(path), reason, false});
}

void TDFinderThread::FinishPool(TThreadPool& pool) {
  pool.Finish();
  if (std::string why = pool.Failure(); !why.empty() && failure_.empty()) failure_ = why;
}

void TDFinderThread::Compare(TCompareMethod method) {
  finder_.PathList.clear();
  // The records in the order of their paths, not the order the loads ended in: groups, their
  // members and numbers are then the same in every scan of the same files (and so is the list
  // of files left out).
  {
    TMutexLock lock(program::FileListLock);
    finder_.SortRecordsByPath();
    std::stable_sort(finder_.Skipped.begin(), finder_.Skipped.end(),
                     [](const TSkippedFile& a, const TSkippedFile& b) { return a.Path < b.Path; });
  }
  const int count = int(finder_.Files().size());
  finder_.FileCount = count;
  reports_.ProgressRange(2 * count, count);
  finder_.Progress = count;
  finder_.Phase = spComparing;
  reports_.PhaseStarted(spComparing);
  const double threshold = double(settings_.Similarity) / 100;
  {
    // The table and the order outlive the pool, whose destruction waits for the tasks that
    // read them. Each record's matches are grouped in record order, however the workers'
    // tasks interleave: a file near two others that are not near each other joins the same
    // group in every scan.
    std::unique_ptr<TCompareTable> table;
    std::unique_ptr<TMatchOrder> order;
    std::unique_ptr<TGroupedMarks> grouped;
    std::unique_ptr<TThreadPool> pool;
    if (method == cmAudio) {
      table = std::make_unique<TCompareTable>(finder_.Files(), finder_.TolerantMatch);
      order = std::make_unique<TMatchOrder>(size_t(count));
      grouped = std::make_unique<TGroupedMarks>(size_t(count));
      pool = std::make_unique<TThreadPool>(processors_, PoolPriorityFor(settings_.Priority));
    }
    auto& files = finder_.Files();
    // Audio: the records go to the pool in blocks that walk the table tile by tile.
    std::vector<TCompareJob> block;
    const auto submitBlock = [&] {
      if (block.empty()) return;
      TDFinder& finder = finder_;
      pool->Submit(
          [&finder, work = std::move(block), threshold] { CompareBlock(work, finder, threshold); });
      block.clear();
    };
    for (int i = 0; i + 1 < count; ++i) {
      gate_.Pass(finder_.Stop.get_token());
      if (Stopped()) {
        terminate_ = true;
        break;
      }
      finder_.Progress.fetch_add(1);
      TFileRecord* item = files[size_t(i)].get();
      if (method == cmAudio) {
        block.push_back({i, table.get(), item, false, order.get(), size_t(i), grouped.get()});
        if (block.size() == kCompareBlockRows) submitBlock();
      } else {
        for (int j = i + 1; j < count; ++j) {
          if (Stopped()) {
            terminate_ = true;
            break;
          }
          TFileRecord& other = *files[size_t(j)];
          if (item->NoSelfScan && other.NoSelfScan && item->FolderIndex == other.FolderIndex)
            continue;
          CompareByMethod(method, *item, other, finder_, settings_.Similarity);
        }
        if (terminate_) break;
      }
    }
    if (method == cmAudio && !terminate_) submitBlock();
    if (pool) FinishPool(*pool);
  }
  if (!Stopped()) reports_.StatusText("Preparing results...");
  finder_.KeepGroupsWithSourceFiles();
  finder_.DropUngrouped();
  if (method != cmAudio && !Stopped()) DescribeGrouped(method);
  if (settings_.NotDuplicateEnabled)
    finder_.ApplyPlayTimeRule(uint32_t(settings_.NotDuplicateDiff));
}

}  // namespace sonvera
