/*
 * Turns the checked rows of a result list into a perform plan and afterwards turns the file
 * operations' outcomes into what the caller reports and updates. PlanPerform picks the checked
 * paths, each one's kept copy, the request built from the settings, the questions to ask and a
 * removal guard, or it sets a refusal. The outcomes of running the plan then feed
 * SummarisePerform, PlaylistMoves and EffectsOf. PlannedPlaylistMoves previews the playlist
 * changes before anything runs by treating every planned path as done.
 */
#include "fileops/PerformReport.h"

#include <algorithm>

#include "base/PathParts.h"
#include "base/TextCodec.h"
#include "persist/TSettings.h"
#include "platform/Files.h"
#include "results/TDFinder.h"
#include "results/TResultList.h"

namespace sonvera {
namespace {

// The most lines one list shows. Any further lines are only counted.
constexpr size_t kMostListed = 20;

std::string Listed(const std::vector<std::string>& lines) {
  std::string text;
  // With 23 lines, 20 are shown, followed by "... and 3 more.".
  for (size_t i = 0; i < lines.size() && i < kMostListed; ++i) text += "\r\n" + lines[i];
  if (lines.size() > kMostListed)
    text += "\r\n... and " + std::to_string(lines.size() - kMostListed) + " more.";
  return text;
}

}  // namespace

TPerformReport SummarisePerform(TPerformAction action, size_t requested,
                                const std::vector<TFileOutcome>& outcomes) {
  // Indexed by the action's value, so the entries follow TPerformAction 0 to 3: trash, delete,
  // move, copy.
  static const char* const kDone[] = {"moved to the trash", "deleted", "moved", "copied"};
  const bool toFolder = action == TPerformAction::Move || action == TPerformAction::Copy;
  size_t done = 0;
  std::vector<std::string> renamed, copies, failures;
  // Each outcome falls in one bucket: done, copied but not moved, or left alone.
  for (const TFileOutcome& o : outcomes) {
    if (o.Done) {
      ++done;
      // Only a move or copy can rename. A target name unlike the source's means the name was taken
      // at the destination.
      if (toFolder && NamePart(o.Target) != NamePart(o.Source))
        renamed.push_back(o.Source + " -> " + o.Target);
    } else if (o.Copied) {
      copies.push_back(o.Source + ": " + o.Error);
    } else {
      failures.push_back(o.Source + ": " + o.Error);
    }
  }
  TPerformReport report;
  // For example, 8 of 10 files moved.
  report.Summary =
      std::to_string(done) + " of " + std::to_string(requested) + " files " + kDone[int(action)];
  if (!renamed.empty())
    report.Summary +=
        "; " + std::to_string(renamed.size()) + " under a new name because the name was taken";
  report.Summary += ".";
  // Fewer outcomes than requested paths means the run stopped early, and the rest were never
  // tried.
  if (outcomes.size() < requested)
    report.Summary +=
        " Cancelled: " + std::to_string(requested - outcomes.size()) + " files were not touched.";
  if (!copies.empty())
    report.Summary += " " + std::to_string(copies.size()) + " files were copied but not moved.";
  report.Problems = !copies.empty() || !failures.empty();
  // Details stay empty unless a file was renamed or something went wrong.
  if (renamed.empty() && !report.Problems) return report;
  report.Details = report.Summary;
  if (!renamed.empty())
    report.Details +=
        "\r\n\r\nThese files took a new name because theirs was taken:" + Listed(renamed);
  if (!copies.empty())
    report.Details +=
        "\r\n\r\nThese files were copied, not moved (the originals stay, now unchecked):" +
        Listed(copies);
  if (!failures.empty())
    report.Details += "\r\n\r\nThese files were left as they were:" + Listed(failures);
  return report;
}

}  // namespace sonvera

namespace sonvera {

TPerformPlan PlanPerform(const TResultList& results, const TSettings& settings,
                         const std::vector<TFolderEntry>& folders) {
  TPerformPlan plan;
  // Keying RecordOf by full path lists a file shown in several rows only once in Paths, in row
  // order.
  for (const TResultRow& row : results.Rows())
    if (row.Record->CheckState != 0 &&
        plan.RecordOf.emplace(row.Record->FullPath(), row.Record).second)
      plan.Paths.push_back(row.Record->FullPath());
  // Each checked file's kept copy: the first unchecked file of its group.
  std::unordered_map<const TDGroup*, std::string> kept;
  // emplace does not overwrite, so a group keeps its first unchecked file. A group with no
  // unchecked file gets no entry, and its checked files get no KeptCopyOf.
  for (const TResultRow& row : results.Rows())
    if (row.Record->CheckState == 0) kept.emplace(row.Group, row.Record->PlainFullPath());
  for (const TResultRow& row : results.Rows())
    if (row.Record->CheckState != 0)
      if (const auto k = kept.find(row.Group); k != kept.end())
        plan.KeptCopyOf.emplace(row.Record->FullPath(), k->second);
  // NothingChecked marks this refusal apart from the others.
  if (plan.Paths.empty()) {
    plan.Refusal = "There are no checked files.";
    plan.NothingChecked = true;
    return plan;
  }
  TPerformRequest& request = plan.Request;
  // Setting values above 3 fall to Copy, so the kDoing and kDone lookups stay in range.
  request.Action = TPerformAction(std::min<int>(int(settings.PerformAction), 3));
  request.Destination = settings.MoveToFolder;
  request.KeepFolderStructure = settings.KeepFolderStructure;
  request.DeleteEmptyFolders = settings.DeleteEmptyFolders;
  for (const TFolderEntry& folder : folders) request.KeepFolders.push_back(folder.Path);
  const bool toFolder =
      request.Action == TPerformAction::Move || request.Action == TPerformAction::Copy;
  if (toFolder) {
    // A blank destination is refused before DestinationFolder is asked.
    if (TrimBlanks(request.Destination).empty()) {
      plan.Refusal = "Please choose the destination folder to move or copy the checked files to.";
      return plan;
    }
    std::string why;
    const std::optional<std::string> folder =
        TFileOperations::DestinationFolder(request.Destination, why);
    if (!folder) {
      plan.Refusal = why;
      return plan;
    }
    // From here on, the request uses the folder that DestinationFolder returned.
    request.Destination = *folder;
  }
  const std::string count = std::to_string(plan.Paths.size());
  if (request.Action == TPerformAction::Move && settings.ShowMoveWarning)
    plan.Questions.push_back({TPerformQuestion::TKind::MoveWarning,
                              "The " + count + " checked files will be moved to:\r\n" +
                                  request.Destination + "\r\n\r\nDo you want to continue?"});
  const std::vector<int32_t> whole = results.FullyCheckedGroups();
  // A copy is exempt because it leaves every original where it is.
  if (request.Action != TPerformAction::Copy && settings.ShowDelWholeGroupWarning &&
      !whole.empty()) {
    std::string numbers;
    for (const int32_t n : whole) numbers += (numbers.empty() ? "" : ", ") + std::to_string(n);
    // A trash or a deletion never takes a group's last copy: those groups are left alone.
    const std::string consequence = RemovesFiles(request.Action)
                                        ? ".\r\nA group always keeps one file: these groups are "
                                          "left as they are.\r\n\r\nDo you want to continue "
                                          "with the other files?"
                                        : ".\r\nNo copy of them will stay where it is.\r\n\r\nDo "
                                          "you want to continue?";
    plan.Questions.push_back({TPerformQuestion::TKind::WholeGroups,
                              "Every file is checked in these groups: " + numbers + consequence});
  }
  // Permanent deletion always asks, whatever the warning settings say.
  if (request.Action == TPerformAction::Delete)
    plan.Questions.push_back({TPerformQuestion::TKind::PermanentDelete,
                              "Do you want to permanently delete the " + count +
                                  " checked files?\r\nThey will not go to the trash and cannot "
                                  "be restored."});
  std::unordered_set<const TFileRecord*> removing;
  for (const auto& [path, record] : plan.RecordOf) removing.insert(record);
  // The guard is built from the results and the records this plan removes, and WhyLeaveAlone later
  // consults it for each path.
  plan.Guard = std::make_shared<const TRemovalGuard>(results, removing);
  static const char* const kDoing[] = {"Moving files to the trash...", "Deleting files...",
                                       "Moving files...", "Copying files..."};
  plan.Doing = kDoing[int(request.Action)];
  return plan;
}

std::map<std::string, std::string> PlaylistMoves(const TPerformPlan& plan,
                                                 const std::vector<TFileOutcome>& outcomes) {
  std::map<std::string, std::string> moves;
  // A copy leaves every source in place, so no playlist entry changes.
  if (plan.Request.Action == TPerformAction::Copy) return moves;
  std::unordered_set<std::string> gone;
  for (const TFileOutcome& o : outcomes)
    if (o.Done) gone.insert(o.Source);
  for (const TFileOutcome& o : outcomes) {
    if (!o.Done) continue;
    if (plan.Request.Action == TPerformAction::Move) {
      // A moved file's playlist entry follows it to its new path.
      moves[o.Source] = o.Target;
      continue;
    }
    // For a trash or deletion, the entry is pointed at the group's kept copy. That happens only
    // when the kept copy was not removed in this same run and still exists as a regular file.
    // Otherwise the entry is left without a replacement.
    const auto kept = plan.KeptCopyOf.find(o.Source);
    if (kept != plan.KeptCopyOf.end() && !gone.contains(kept->second) &&
        platform::IsRegularFile(kept->second))
      moves[WithoutLongPathPrefix(o.Source)] = kept->second;
  }
  return moves;
}

std::map<std::string, std::string> PlannedPlaylistMoves(const TPerformPlan& plan) {
  // Marks every planned path as done. A target is computed only for a move, since the other
  // actions never read it.
  std::vector<TFileOutcome> planned;
  for (const std::string& path : plan.Paths)
    planned.push_back({path,
                       plan.Request.Action == TPerformAction::Move
                           ? TFileOperations::TargetFor(plan.Request, path)
                           : std::string(),
                       true, "", false});
  return PlaylistMoves(plan, planned);
}

std::vector<std::string> PlaylistFolders(const std::vector<TFolderEntry>& scanned,
                                         const std::vector<std::string>& added) {
  std::vector<std::string> paths;
  // Scanned folders come first, then the added ones, in their given order.
  for (const TFolderEntry& f : scanned) paths.push_back(f.Path);
  paths.insert(paths.end(), added.begin(), added.end());
  return paths;
}

bool RemovesFiles(TPerformAction action) {
  return action == TPerformAction::Trash || action == TPerformAction::Delete;
}

std::string TPerformPlan::WhyLeaveAlone(size_t index) const {
  // An index out of range or a plan without a guard (one refused before it was built) gives an
  // empty string: no reason to leave the file alone.
  if (index >= Paths.size() || !Guard) return {};
  const auto record = RecordOf.find(Paths[index]);
  if (record == RecordOf.end()) return {};
  return Guard->WhyLeaveAlone(*record->second, RemovesFiles(Request.Action));
}

TPerformEffects EffectsOf(const TPerformPlan& plan, const std::vector<TFileOutcome>& outcomes) {
  TPerformEffects effects;
  for (const TFileOutcome& o : outcomes) {
    // Outcomes for paths the plan does not know are ignored.
    const auto record = plan.RecordOf.find(o.Source);
    if (record == plan.RecordOf.end()) continue;
    // A copy leaves the record in place. Only the other actions count a done file as gone.
    if (o.Done && plan.Request.Action != TPerformAction::Copy) effects.Gone.insert(record->second);
    if (o.Copied) effects.CopiedOnly.push_back(record->second);
  }
  return effects;
}

}  // namespace sonvera
