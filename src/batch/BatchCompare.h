#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sonvera {

class TDFinder;
class TFileRecord;
class TSettings;

// The batch comparison: fingerprints the files of the finder's source list (and target list)
// through the cache at cachePath, compares the sources with the targets (or, without targets,
// with each other) at the settings' threshold, and writes the groups to the result file.
// Throws std::runtime_error when the run fails: the source list or the cache cannot be had, a
// task fails, the result file cannot be written, or the cache cannot be saved (after the result
// file was written). A missing source list is only logged (start-up rules it out).
void BatchCompare(TDFinder& finder, const TSettings& settings, const std::string& cachePath);
// What a run tells the user without failing: to the event log and the error stream.
void BatchWarning(const std::string& text);

// The stages of a batch comparison, which the sharded commands run on separate machines.

using TRecords = std::vector<std::unique_ptr<TFileRecord>>;

// Shard Index of Count (0-based): it takes the work units whose number modulo Count is Index.
struct TShard {
  size_t Index = 0;
  size_t Count = 1;
  bool Takes(size_t unit) const { return unit % Count == Index; }
};

// Opens the cache a batch path names as the finder's cache (with offset prints for the
// tolerant match). Throws std::runtime_error.
void OpenBatchCache(TDFinder& finder, const std::string& cachePath, bool tolerant);
// Saves it when asked and closes it; answers why the save failed ("" when it did not), which
// is also logged.
std::string CloseBatchCache(TDFinder& finder, bool save);

// Turns the listed paths into records in `destination`, in the order of the list: from the open
// cache when it holds a valid entry, else by fingerprinting the file (stored in the cache when
// storeNew is set). Repeated files, missing and empty ones are dropped from the list; files that
// cannot be fingerprinted have no record. Answers how many records were fingerprinted here
// (the others came from the cache).
size_t LoadListedRecords(TDFinder& finder, const TSettings& settings,
                         std::vector<std::string>& paths, TRecords& destination, bool storeNew);

// One match of a source row: the candidate's index (in the targets, or in the sources without
// targets) and the pair's score.
struct TRowMatch {
  uint32_t Candidate = 0;
  float Score = 0;
  bool operator==(const TRowMatch&) const = default;
};
// Each source row's matches in candidate order.
using TRowMatches = std::vector<std::vector<TRowMatch>>;

// Rows are handed to the compare in blocks of this many; a shard takes whole blocks.
size_t CompareBlockOf(size_t row);

// Compares the sources the shard takes with the targets (with targetsListed), or with the
// sources after them; a source list with no targets left compares nothing.
TRowMatches CompareRows(const TRecords& sources, const TRecords& targets, bool targetsListed,
                        bool tolerant, double threshold, int priority, TShard shard = {});

// Groups the matches as one run over every row does: row by row, each row's matches in
// candidate order. With targetsListed, a target that is the source file itself leaves the
// source's group (canonical answers a record's file with its links resolved, "" when unknown).
void GroupMatches(TDFinder& finder, const TRecords& sources, const TRecords& targets,
                  const TRowMatches& matches, bool targetsListed,
                  const std::function<std::string(const TFileRecord&)>& canonical);

// The file with links resolved, or "" when it cannot be found.
std::string CanonicalFile(const TFileRecord& record);

// The result file's text: each group's first file, then its duplicates with their scores.
std::string BatchResultText(const TDFinder& finder);

}  // namespace sonvera
