#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>
#include "base/ThreadSafety.h"

#include "persist/TCompareMethod.h"
#include "results/TScanPhase.h"
#include "store/TFileRecord.h"
#include "store/TStorage.h"

namespace sonvera {

// Option bits of a folder of the scan's folder list.
constexpr uint32_t kFolderBitNoAutoCheck = 0;  // bit 0: files excluded from auto check
constexpr uint32_t kFolderBitNoSelfScan = 1;   // bit 1: files not compared with each other

struct TFolderEntry {
  std::string Path;  // with a trailing "/"
  int32_t Options = 0;
};

// Program-wide state of the scans: the locks of the file lists and the caches (never held
// together).
namespace program {
inline TMutex FileListLock;
inline TMutex CacheLock;
}  // namespace program

// The fingerprint cache a scan or batch run has open, used and changed under program::CacheLock
// only. Each finder has its own; how many are open in the process is counted, so that a writer
// outside the scans (the window's quality measuring) leaves the files alone meanwhile.
class TOpenCache {
 public:
  TOpenCache() = default;
  TOpenCache(const TOpenCache&) = delete;
  TOpenCache& operator=(const TOpenCache&) = delete;
  // Its finder closes it under the lock first; a store left open goes unlocked with it.
  ~TOpenCache() NO_THREAD_SAFETY_ANALYSIS { Reset(); }
  // Opens this store in place of any other (null: closes).
  void Reset(std::unique_ptr<TStorage> store = nullptr) REQUIRES(program::CacheLock);
  // Closes without destroying: the caller saves it.
  std::unique_ptr<TStorage> Take() REQUIRES(program::CacheLock);
  TStorage* operator->() const { return store_.get(); }
  explicit operator bool() const { return store_ != nullptr; }
  // How many finders have a cache open.
  static int OpenCount() REQUIRES(program::CacheLock);

 private:
  std::unique_ptr<TStorage> store_;
};

// A file the load could not use, and why.
struct TSkippedFile {
  std::string Path;
  std::string Reason;
  bool TooShort = false;  // readable, but with less sound than a fingerprint needs
};

using TRecordSet = std::unordered_set<const TFileRecord*>;
using TGroupSet = std::unordered_set<const TDGroup*>;

// What is about to be freed: everything, or some records and groups.
struct TRemoval {
  bool Everything = false;
  const TRecordSet* Records = nullptr;
  const TGroupSet* Groups = nullptr;
  // Whether a row showing this record of this group loses its record or its group.
  bool Touches(const TFileRecord* record, const TDGroup* group) const;
};

// Whatever keeps records or groups of a finder beyond one call (the results' rows, the window's
// quality jobs) hears from it before any of them is freed, and when a record changes in place.
// The finder calls on the thread that changes it: the window's listeners hold nothing while a
// scan runs, so they are only ever called on the window's thread.
class IResultsListener {
 public:
  virtual void ResultsGoing(const TRemoval& removal) = 0;
  virtual void RecordChanged(const TFileRecord& record) { (void)record; }

 protected:
  ~IResultsListener() = default;
};

// Everything a scan or a batch run works on and produces: folders, found paths, records,
// duplicate groups and their numbers, and the phase and progress the window polls. Records and
// groups are owned here and freed only by the methods below, which tell the listeners first.
class TDFinder {
 public:
  using TFiles = std::vector<std::unique_ptr<TFileRecord>>;
  using TGroups = std::vector<std::unique_ptr<TDGroup>>;

  TDFinder() = default;
  ~TDFinder();
  TDFinder(const TDFinder&) = delete;
  TDFinder& operator=(const TDFinder&) = delete;

  // Clears groups, records and paths; FileCount and Progress := 0. Keeps folders and numbers.
  void Reset();
  // Also clears the folder list and the group numbers (a new project).
  void ClearAll();

  // Registers a listener until the handle goes (the listener must outlive the handle). A
  // finder that goes first tells the listener that everything goes, and lets go of the handle.
  class TListening {
   public:
    TListening(TDFinder& finder, IResultsListener& listener);
    ~TListening();
    TListening(const TListening&) = delete;
    TListening& operator=(const TListening&) = delete;

   private:
    friend class TDFinder;
    TDFinder* finder_;
    IResultsListener& listener_;
  };

  // The records and groups (the records themselves may be changed; the lists only through the
  // methods below).
  const TFiles& Files() const { return files_; }
  const TGroups& Groups() const { return groups_; }
  // Adds a record; while a scan runs, under program::FileListLock.
  TFileRecord& AddRecord(std::unique_ptr<TFileRecord> record);
  // Orders the records by path, so that the compare meets them in the same order whatever order
  // the load finished them in (no record is freed).
  void SortRecordsByPath();
  // Exchanges the records with a list held elsewhere (the batch mode loads into its own lists).
  void SwapRecords(TFiles& other);
  // Replaces records, groups and group numbers at once (a project's).
  void Adopt(TFiles files, TGroups groups, std::map<const TDGroup*, int32_t> numbers);

  // Takes files out of the results: their places in their groups (groups left empty go too) and
  // the records themselves. Answers how many records went.
  size_t RemoveRecords(const TRecordSet& records);
  // Takes whole groups out with their files (a file still in another group stays).
  void RemoveGroups(const TGroupSet& groups);
  // Takes out every group with exactly one file left, with that file (unless another group
  // holds it); answers whether anything went.
  bool PruneSingleFileGroups();
  // Drops every group; the records stay, in no group.
  void ClearGroups();
  // Drops the records that joined no group.
  void DropUngrouped();
  // Tells the listeners that a record changed in place (renamed on disk).
  void AnnounceChanged(const TFileRecord& record) const;

  // True when a folder entry with the option bit is a prefix of path (exact comparison: paths
  // are case-sensitive here). Callers pass paths without the long-path prefix.
  bool FolderHasOption(std::string_view path, uint32_t bit) const;
  // The index of the first folder entry that is a prefix of the folder part of path, -1 when
  // none is.
  int32_t FolderIndexOf(std::string_view path) const;
  // Marks a record by the folder it lies in, during loading: NoSelfScan when its folder's files
  // are not compared with each other, and its FolderIndex.
  void MarkFolder(TFileRecord& record) const;

  // Records that a and b are duplicates with the given score, chaining them into groups: the
  // one without a group joins the other's; two grouped records stay as they are; two ungrouped
  // ones open a new group (a first). With leavePartnersFree, b joins without being bound.
  // Thread-safe.
  void AddMatch(float score, TFileRecord& a, TFileRecord& b, bool leavePartnersFree);
  // Adds a group made elsewhere (its members' Group pointers are the caller's).
  void AddGroup(std::unique_ptr<TDGroup> group);
  // Removes members from the groups (keep answers which stay); a group left with fewer than
  // minimum members is dissolved. Members that leave are unbound from the group.
  void Prune(const std::function<bool(const TDGroup&, const TGroupMember&)>& keep, size_t minimum);
  // Removes from each group the members whose Duration exceeds the group's shortest by more
  // than limit seconds, and dissolves groups left with at most one member.
  void ApplyPlayTimeRule(uint32_t limit);
  // Numbers every group by its 1-based position when no numbers are assigned yet.
  void NumberGroups();
  // Forgets the numbers (groups are numbered by position until NumberGroups).
  void ClearGroupNumbers() { groupNumbers_.clear(); }
  bool HasGroupNumbers() const { return !groupNumbers_.empty(); }
  void SetGroupNumber(const TDGroup* group, int32_t number) { groupNumbers_[group] = number; }
  // The number assigned to a group, 0 when none is.
  int32_t AssignedGroupNumber(const TDGroup* group) const {
    const auto found = groupNumbers_.find(group);
    return found != groupNumbers_.end() ? found->second : 0;
  }
  // Compare Folders asks which target files the source folder already holds: a group without a
  // file below the source answers nothing and goes (its members with it, when in no other).
  // Applies while the folder list is still the one Compare Folders made (CompareSource first).
  void KeepGroupsWithSourceFiles();

  // The group-preserving sort of the results by a column (ResultColumns.h): for columns 1-9 the
  // files inside every group by the column's key, then the groups by their first file's key;
  // for the group column the groups by their numbers. Other columns change nothing.
  // betweenGroups runs after every 100th group (the window lets its events run there).
  void SortGroups(int column, bool descending, const std::function<void()>& betweenGroups = {});

  // The number of a group: its assigned number, else its 1-based position in Groups() (0 when
  // it is not there).
  int32_t GroupNumberOf(const TDGroup* group) const;
  // The files of all groups (a file in two groups counts twice).
  size_t GroupedFileCount() const;
  // The records whose CheckState is not 0, and the sum of their sizes.
  size_t CheckedCount() const;
  int64_t CheckedSize() const;
  // Whether a record was checked by the user (CheckState 2).
  bool HasUserChecked() const;

  std::string SourceListFile, TargetListFile, ResultFile;
  std::atomic<int32_t> Phase{spIdle};  // a TScanPhase
  std::atomic<int32_t> Progress{0};
  std::vector<std::string> PathList;
  std::vector<TFolderEntry> FolderList;
  // The files the last scan's load left out (under program::FileListLock while it runs).
  std::vector<TSkippedFile> Skipped;
  // Audio files of types the scan does not read, by extension (see TFolderWalker::Unscanned).
  std::map<std::string, size_t> Unscanned;
  // What the user should know of a scan that did not fail (a damaged cache it repaired).
  std::vector<std::string> Notes;
  // The source folder of Compare Folders (with its "/"), "" for a plain scan.
  std::string CompareSource;
  // The method the results were made with (what their similarities mean).
  TCompareMethod Method = cmAudio;
  std::atomic<int32_t> FileCount{0};
  // Paths listed so far while the list is built, for the window to poll (PathList itself is
  // not safe to read while the scan appends to it).
  std::atomic<int32_t> ListedFiles{0};
  uint8_t PFlag = 0;
  // The fingerprint cache of the running scan or batch run (under program::CacheLock).
  TOpenCache Cache;
  // Asks the running scan to stop; its owner gives each scan a new one before it starts.
  std::stop_source Stop;
  // The tolerant match, for one scan or batch run: load tasks make offset prints and the
  // compare scores pairs by them too.
  bool TolerantMatch = false;
  // Whether the load measures each file's true quality (off only to measure what it costs).
  bool MeasureQuality = true;
  // Files with 5 to 30 s of sound are fingerprinted and compared too, for one scan or batch run
  // (off: they are left out as too short, and the cache's records of them are not used).
  bool ShortFiles = false;

 private:
  void Announce(const TRemoval& removal);
  // Frees the groups, unbinding their members and forgetting their numbers (announced first).
  void EraseGroups(const TGroupSet& groups);
  void EraseRecords(const TRecordSet& records);

  TFiles files_;
  TGroups groups_;
  std::map<const TDGroup*, int32_t> groupNumbers_;
  TMutex groupLock_;  // AddMatch's, from the compare's threads
  std::vector<TListening*> listeners_;
};

}  // namespace sonvera
