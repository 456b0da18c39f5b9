#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "results/TDFinder.h"

namespace sonvera {

// The edits the folder list on the main window makes to the scan's folder list. Row i of the
// window's folder grid always stands for entry i, so the window applies the same edit to its rows.

// Adds a folder (given a trailing "/" when it has none) with no options, unless it is listed
// already (paths compare exactly: folders differing in case are different folders here).
// Answers the row of the folder, new or old, and whether it was added.
struct TFolderAdded {
  size_t Row;
  bool Added;
};
TFolderAdded AddFolder(std::vector<TFolderEntry>& list, std::string path);

// Removes the selected rows; answers the row to select afterwards (the last removed row's index,
// moved up when it lies past the new end), none when nothing was removed or nothing is left.
std::optional<size_t> RemoveFolders(std::vector<TFolderEntry>& list,
                                    const std::vector<size_t>& selectedRows);

// A click on an option column's header: when every row from the second to the last carries the
// last row's value v, every row gets not-v; otherwise every row gets the option.
void ToggleFolderOption(std::vector<TFolderEntry>& list, uint32_t bit);

void SetFolderOption(TFolderEntry& entry, uint32_t bit, bool on);

// "Compare Folders": which files of target folders already exist in a source folder. The source's
// files are never auto-checked and not compared with each other, so only target files are
// marked. Folders compare as folders (a "/" is added before comparing) and exactly, as file
// names on this system do.
//
// Adds a chosen target unless it lies inside the source or is listed already; answers whether
// it was added.
bool AddCompareTarget(std::vector<std::string>& targets, const std::string& source,
                      const std::string& chosen);
// The first reason the folders cannot be compared, as the user reads it; "" when they can.
std::string CompareFoldersProblem(const std::string& source,
                                  const std::vector<std::string>& targets);
// The scan's folder list: the source (both options on), then the targets in order.
std::vector<TFolderEntry> CompareFolderList(const std::string& source,
                                            const std::vector<std::string>& targets);
bool FolderOption(const TFolderEntry& entry, uint32_t bit);

}  // namespace sonvera
