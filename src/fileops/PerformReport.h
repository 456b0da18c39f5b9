#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fileops/TFileOperations.h"
#include "fileops/TRemovalGuard.h"

namespace sonvera {

class TResultList;
class TSettings;
class TFileRecord;
struct TFolderEntry;

// A question due before a Perform may start; the window asks it (with a "Do not show this
// message again" box for the warnings the settings can switch off).
struct TPerformQuestion {
  enum class TKind {
    MoveWarning,      // "ShowMoveWarning"
    WholeGroups,      // "ShowDelWholeGroupWarning"
    PermanentDelete,  // a plain question whose default is No
  };
  TKind Kind;
  std::string Text;
};

// What a Perform will do, worked out before any file is touched.
struct TPerformPlan {
  // The checked files, each once, in row order, and the record behind each path.
  std::vector<std::string> Paths;
  std::unordered_map<std::string, TFileRecord*> RecordOf;
  // The file of each one's group that stays (the first unchecked one), where the group has one.
  std::unordered_map<std::string, std::string> KeptCopyOf;
  // The action and its options from the settings; a move's or copy's destination as a full path.
  TPerformRequest Request;
  // Why it cannot start ("" when it can); with nothing checked that is a note, not an error.
  std::string Refusal;
  bool NothingChecked = false;
  // The questions to ask, in order; any "No" stops the Perform.
  std::vector<TPerformQuestion> Questions;
  // The progress box's line while it runs ("Moving files...").
  std::string Doing;
  // Asked before each file is touched.
  std::shared_ptr<const TRemovalGuard> Guard;

  // "" when the file at paths[index] may be touched now, else why it is left alone.
  std::string WhyLeaveAlone(size_t index) const;
  // The guard for TFileOperations::PerformAll.
  TFileOperations::TGuard GuardFunction() const {
    return [this](size_t index) { return WhyLeaveAlone(index); };
  }
};

// folders: the scan's folders, which "Delete empty folders" never removes.
TPerformPlan PlanPerform(const TResultList& results, const TSettings& settings,
                         const std::vector<TFolderEntry>& folders);

// What the list does afterwards: the files that left their place go from it, and whole copies
// left by a move are unchecked, so that doing it again makes no second copy.
struct TPerformEffects {
  std::unordered_set<const TFileRecord*> Gone;
  std::vector<TFileRecord*> CopiedOnly;
};
TPerformEffects EffectsOf(const TPerformPlan& plan, const std::vector<TFileOutcome>& outcomes);

// Where playlist entries naming the files a Perform took away should point now: a moved file's
// new place; a removed file's kept copy (the first file of its group that the Perform did not
// take away and that is still there). Copies change nothing.
std::map<std::string, std::string> PlaylistMoves(const TPerformPlan& plan,
                                                 const std::vector<TFileOutcome>& outcomes);

// The same before the Perform, for its summary: a move's target as the plan names it (a taken
// name gets a number then), a removed file's kept copy among the files it leaves.
std::map<std::string, std::string> PlannedPlaylistMoves(const TPerformPlan& plan);
// Where the playlists are looked for: the scanned folders, and the folders added for them.
std::vector<std::string> PlaylistFolders(const std::vector<TFolderEntry>& scanned,
                                         const std::vector<std::string>& added);

// Whether an action takes files away from where they are, so that each group must keep one.
bool RemovesFiles(TPerformAction action);

// What a Perform tells the user afterwards, worked out from the outcomes of its files.
struct TPerformReport {
  // One line for the status bar: "2 of 3 files moved; 1 under a new name because the name was
  // taken." with what was cancelled or only copied.
  std::string Summary;
  // The summary with the lists behind it (capped at 20 lines each), for a box; "" when there
  // is nothing to list.
  std::string Details;
  // Copies that stayed or failures: the box is an error box, else (new names only) a note.
  bool Problems = false;
};

TPerformReport SummarisePerform(TPerformAction action, size_t requested,
                                const std::vector<TFileOutcome>& outcomes);

}  // namespace sonvera
