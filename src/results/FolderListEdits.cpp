/*
 * Edits the scan's folder list and builds the folder list for Compare Folders. Folder paths are
 * stored with a trailing slash, so prefix tests between them compare whole folder names. Options
 * are bits of each entry's Options, read and written through FolderOption and SetFolderOption.
 * CompareFolderList goes through AddFolder, so a repeated target collapses as it would in the main
 * list.
 */
#include "results/FolderListEdits.h"

#include <algorithm>

#include "base/PathParts.h"
#include "base/TextCodec.h"
#include "platform/Files.h"

namespace sonvera {

TFolderAdded AddFolder(std::vector<TFolderEntry>& list, std::string path) {
  path = WithTrailingSlash(path);
  const auto found =
      std::find_if(list.begin(), list.end(), [&](const TFolderEntry& e) { return e.Path == path; });
  if (found != list.end()) return {size_t(found - list.begin()), false};
  list.push_back({std::move(path), 0});
  return {list.size() - 1, true};
}

std::optional<size_t> RemoveFolders(std::vector<TFolderEntry>& list,
                                    const std::vector<size_t>& selectedRows) {
  std::vector<size_t> rows = selectedRows;
  std::sort(rows.begin(), rows.end());
  // Sorting and removing duplicates lets the loop below erase from the highest row down, so no
  // erase shifts a row that is still to be erased. Rows past the end are skipped.
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  std::optional<size_t> last;
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    if (*row >= list.size()) continue;
    list.erase(list.begin() + ptrdiff_t(*row));
    last = *row;
  }
  if (!last || list.empty()) return std::nullopt;
  // The loop ends at the lowest row, so last is the smallest removed row. Example: with five
  // entries, removing rows {3, 4} gives last 3 and leaves three entries, so row min(3, 2) = 2 is
  // selected.
  return std::min(*last, list.size() - 1);
}

bool FolderOption(const TFolderEntry& entry, uint32_t bit) {
  return (uint32_t(entry.Options) >> bit & 1u) != 0;
}

void SetFolderOption(TFolderEntry& entry, uint32_t bit, bool on) {
  entry.Options = on ? int32_t(uint32_t(entry.Options) | 1u << bit)
                     : int32_t(uint32_t(entry.Options) & ~(1u << bit));
}

void ToggleFolderOption(std::vector<TFolderEntry>& list, uint32_t bit) {
  if (list.empty()) return;
  const bool last = FolderOption(list.back(), bit);
  // Row 0 takes no part in the test. Example: for rows on, off, on, row 1 differs from the last,
  // so all turn on. For rows off, on, on, all turn off. A single row always toggles, since all_of
  // over no rows is true.
  const bool uniform = std::all_of(list.begin() + 1, list.end(), [&](const TFolderEntry& e) {
    return FolderOption(e, bit) == last;
  });
  const bool value = uniform ? !last : true;
  for (TFolderEntry& e : list) SetFolderOption(e, bit, value);
}

namespace {

bool IsFolder(const std::string& path) {
  return platform::StatusOf(path).Kind == platform::TFileKind::Directory;
}

}  // namespace

bool AddCompareTarget(std::vector<std::string>& targets, const std::string& source,
                      const std::string& chosen) {
  const std::string target = WithTrailingSlash(chosen);
  // Both sides end in a slash, so "/a/bc/" is not taken to lie inside "/a/b/".
  if (target.starts_with(WithTrailingSlash(source))) return false;  // inside the source
  if (std::find(targets.begin(), targets.end(), target) != targets.end()) return false;
  targets.push_back(target);
  return true;
}

std::string CompareFoldersProblem(const std::string& source,
                                  const std::vector<std::string>& targets) {
  if (TrimBlanks(source).empty() || targets.empty())
    return "Please select source and target folders.";
  if (!IsFolder(source)) return "Source folder doesn't exist.";
  const std::string from = WithTrailingSlash(source);
  for (const std::string& target : targets) {
    if (!IsFolder(target)) return "Target folder " + target + " doesn't exist.";
    const std::string to = WithTrailingSlash(target);
    // The test runs in both directions, which AddCompareTarget alone does not cover: a source
    // lying inside a target is caught here.
    if (from.starts_with(to) || to.starts_with(from))
      return "Source and target folders cannot be subfolders of each other.";
  }
  return {};
}

std::vector<TFolderEntry> CompareFolderList(const std::string& source,
                                            const std::vector<std::string>& targets) {
  std::vector<TFolderEntry> list{{WithTrailingSlash(source), 0}};
  SetFolderOption(list.front(), kFolderBitNoAutoCheck, true);
  SetFolderOption(list.front(), kFolderBitNoSelfScan, true);
  for (const std::string& target : targets) AddFolder(list, target);
  return list;
}

}  // namespace sonvera
