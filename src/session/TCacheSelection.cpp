/*
 * Backs the cache picker. items_ holds the rows, with row 0 for no cache, row 1 for a new cache
 * and the named caches after them, and selected_ points into it. Fill must run first to build the
 * rows; Select, DeleteSelected and PrepareNewCache then write the chosen name back through the
 * settingsName and projectName references. Errors and confirmations go through ICacheQuestions,
 * and a cache is listed only when its .idx and .dat files both sit in folder_.
 */
#include "session/TCacheSelection.h"

#include <cstdio>
#include <cstring>

#include "base/PathParts.h"
#include "base/TextCodec.h"
#include "engine/TFolderWalker.h"
#include "platform/Files.h"
#include "store/TStorage.h"

namespace sonvera {
namespace {

// The advice that follows every failure to reach the cache folder or a cache file.
constexpr const char* kAdvice =
    "Please go to Options and set a valid path and make sure that the user account used to "
    "start Sonvera has sufficient privileges to write in it.\r\n"
    "Note that a local Administrator account may not necessarily have sufficient privileges to "
    "access a network location or a path on external drive created on another machine or by "
    "other user.\r\n"
    "This means that running Sonvera as Administrator does not imply that it will have access "
    "to all locations.";

}  // namespace

std::string SystemErrorText(int code) {
  char hex[16];
  // At least two hex digits, so code 13 shows as 0x0D before strerror's text.
  std::snprintf(hex, sizeof hex, "%02X", unsigned(code));
  return std::string("Error : 0x") + hex + " - " + std::strerror(code);
}

TCacheSelection::TCacheSelection(std::string cacheFolder, ICacheQuestions& questions)
    : folder_(WithTrailingSlash(std::move(cacheFolder))), questions_(questions) {}

void TCacheSelection::SetFolder(std::string cacheFolder) {
  folder_ = WithTrailingSlash(std::move(cacheFolder));
}

bool TCacheSelection::BothFilesExist(const std::string& name) const {
  return platform::FileExists(folder_ + name + ".idx") &&
         platform::FileExists(folder_ + name + ".dat");
}

bool TCacheSelection::EitherFileExists(const std::string& name) const {
  return platform::FileExists(folder_ + name + ".idx") ||
         platform::FileExists(folder_ + name + ".dat");
}

// Removes the index file plus the data and offset files that TStorage derives from the index name.
void TCacheSelection::RemoveCacheFiles(const std::string& name) const {
  const std::string index = folder_ + name + ".idx";
  for (const std::string& file :  // gone or locked: nothing to report
       {index, TStorage::DataFileFor(index), TStorage::OffsetFileFor(index)})
    platform::RemoveFile(file);
}

int TCacheSelection::IndexOf(std::string_view name) const {
  // Names compare ignoring case, so the first matching row wins; -1 when none matches.
  for (size_t i = 0; i < items_.size(); ++i)
    if (EqualsIgnoreCase(items_[i], name)) return int(i);
  return -1;
}

void TCacheSelection::Fill(const std::string& settingsName, std::string& projectName) {
  // The folder is made first so the walk has somewhere to look; the result of that call is not
  // checked here.
  platform::CreateFolders(folder_);
  TFolderWalker find;
  find.Directory = folder_;
  find.Filters = {"*.idx"};
  find.Execute();
  items_ = {std::string(kNoCache), std::string(kNewCache)};
  if (settingsName.empty()) selected_ = 0;
  for (const std::string& index : find.Files) {
    const std::string name(StemOf(index));
    // An index without its data file is not offered.
    if (platform::FileExists(folder_ + name + ".dat")) items_.push_back(name);
  }
  if (IndexOf(kDefault) < 0) items_.emplace_back(kDefault);
  if (!settingsName.empty()) {
    const int at = IndexOf(settingsName);
    // A saved name that is not found, or one that matches the two fixed rows, falls back to the
    // default cache, which also becomes the project.
    if (at < 2) {
      selected_ = IndexOf(kDefault);
      projectName = std::string(kDefault);
    } else {
      selected_ = at;
      projectName = settingsName;
    }
  }
}

void TCacheSelection::Select(int index, std::string& settingsName, std::string& projectName) {
  if (index < 0 || index >= int(items_.size())) return;
  selected_ = index;
  // Rows 0 and 1 name no cache yet, so both names are cleared.
  if (index <= 1) {
    projectName.clear();
    settingsName.clear();
  } else {
    projectName = items_[size_t(index)];
    settingsName = items_[size_t(index)];
  }
}

void TCacheSelection::ShowProjectCache(const std::string& projectName) {
  if (projectName.empty() || !ValidName(projectName)) {
    selected_ = 0;
    return;
  }
  int at = IndexOf(projectName);
  // A project cache not yet listed is appended and selected.
  if (at < 2) {
    items_.push_back(projectName);
    at = int(items_.size()) - 1;
  }
  selected_ = at;
}

void TCacheSelection::DeleteSelected(std::string& projectName) {
  if (selected_ <= 1 || selected_ >= int(items_.size())) return;
  const std::string name = items_[size_t(selected_)];
  if (!questions_.Confirm("Do you want to delete cache " + name + "?")) return;
  RemoveCacheFiles(name);
  items_.erase(items_.begin() + selected_);
  // Fewer than three rows means only the fixed rows are left, so the new-cache row is selected;
  // otherwise the last listed cache becomes the project.
  if (items_.size() < 3) {
    selected_ = 1;
    projectName.clear();
  } else {
    selected_ = int(items_.size()) - 1;
    projectName = items_.back();
  }
}

bool TCacheSelection::CheckFolder() {
  // Without a cache no folder is needed.
  if (selected_ == 0) return true;
  const int code = platform::CreateFolders(folder_);
  if (code == 0) return true;
  questions_.Error("Cannot create cache folder: " + folder_ + "\r\n" + kAdvice + "\r\n\r\n" +
                   SystemErrorText(code));
  return false;
}

bool TCacheSelection::PrepareNewCache(std::string& projectName) {
  if (selected_ != 1) return true;
  if (!projectName.empty()) {
    // A named project on the new-cache row passes only when both its files exist; otherwise its
    // row is dropped and the selection goes back to no cache.
    if (BothFilesExist(projectName)) return true;
    questions_.Error("Cache file " + projectName + " doesn't exist!");
    if (const int at = IndexOf(projectName); at >= 0) items_.erase(items_.begin() + at);
    if (!items_.empty()) {
      selected_ = 0;
      projectName.clear();
    }
    return false;
  }
  const std::optional<std::string> name = questions_.AskCacheName();
  // An empty optional means the question was cancelled.
  if (!name) return false;
  // A name of blanks alone is rejected.
  if (TrimBlanks(*name).empty()) {
    questions_.Error("Cache name cannot be empty string.");
    return false;
  }
  if (!ValidName(*name)) {
    questions_.Error(
        "Cache name cannot contain any of the following characters: \n\r / \\ : * ? \" < > | ");
    return false;
  }
  // A fresh name needs no confirmation; it becomes the project and is appended unless already
  // listed.
  if (!EitherFileExists(*name)) {
    projectName = *name;
    if (IndexOf(*name) < 0) items_.push_back(*name);
    selected_ = int(items_.size()) - 1;
    return true;
  }
  if (!questions_.Confirm("Cache file " + *name +
                          " already exists!\r\nDo you want to overwrite it?"))
    return false;
  // The old files are removed first, so nothing of the old cache remains.
  RemoveCacheFiles(*name);
  projectName = *name;
  items_.push_back(*name);
  if (const int at = IndexOf(*name); at > 0) selected_ = at;
  return true;
}

bool TCacheSelection::CheckAccess(const std::string& cacheName) {
  // An empty name means no cache, so there is nothing to check.
  if (cacheName.empty()) return true;
  const std::string index = folder_ + cacheName + ".idx";
  // Zero means the index file can be written; any other code goes into the error text with the
  // advice.
  const int code = platform::TouchForWriting(index);
  if (code == 0) return true;
  questions_.Error("Cannot create cache: \r\n" + index + "\r\n" + kAdvice + "\r\n\r\n" +
                   SystemErrorText(code));
  return false;
}

}  // namespace sonvera
