#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scan/TDFinder.h"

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
bool FolderOption(const TFolderEntry& entry, uint32_t bit);

}  // namespace sonvera
