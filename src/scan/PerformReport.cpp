/*
 * Builds the status-bar line and the optional detail text shown after a bulk action, from the
 * outcomes of the files it reached. Outcomes are sorted into three lists (new names, copies left
 * in place, failures), and Listed caps each list for the box.
 */
#include "scan/PerformReport.h"

#include "base/PathParts.h"

namespace sonvera {
namespace {

constexpr size_t kMostListed = 20;

// Each entry starts on a new CRLF line; with 23 entries the text holds 20 and ends with "... and 3
// more.".
std::string Listed(const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size() && i < kMostListed; ++i) text += "\r\n" + lines[i];
  if (lines.size() > kMostListed)
    text += "\r\n... and " + std::to_string(lines.size() - kMostListed) + " more.";
  return text;
}

}  // namespace

TPerformReport SummarisePerform(TPerformAction action, size_t requested,
                                const std::vector<TFileOutcome>& outcomes) {
  // Indexed by the action's number, so the order follows TPerformAction: Trash 0, Delete 1, Move
  // 2, Copy 3.
  static const char* const kDone[] = {"moved to the trash", "deleted", "moved", "copied"};
  const bool toFolder = action == TPerformAction::Move || action == TPerformAction::Copy;
  size_t done = 0;
  std::vector<std::string> renamed, copies, failures;
  for (const TFileOutcome& o : outcomes) {
    if (o.Done) {
      ++done;
      // Only a move or copy is checked for a numbered name; trash targets are never compared.
      if (toFolder && NamePart(o.Target) != NamePart(o.Source))
        renamed.push_back(o.Source + " -> " + o.Target);
    } else if (o.Copied) {
      copies.push_back(o.Source + ": " + o.Error);
    } else {
      failures.push_back(o.Source + ": " + o.Error);
    }
  }
  TPerformReport report;
  report.Summary =
      std::to_string(done) + " of " + std::to_string(requested) + " files " + kDone[int(action)];
  if (!renamed.empty())
    report.Summary +=
        "; " + std::to_string(renamed.size()) + " under a new name because the name was taken";
  report.Summary += ".";
  // Fewer outcomes than requested means the progress callback stopped the run: 3 requested with 1
  // outcome reports 2 files untouched.
  if (outcomes.size() < requested)
    report.Summary +=
        " Cancelled: " + std::to_string(requested - outcomes.size()) + " files were not touched.";
  if (!copies.empty())
    report.Summary += " " + std::to_string(copies.size()) + " files were copied but not moved.";
  report.Problems = !copies.empty() || !failures.empty();
  // With neither new names nor problems there is nothing to list, and Details stays empty.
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
