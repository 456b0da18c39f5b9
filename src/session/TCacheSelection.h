#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/TStorage.h"

namespace sonvera {

// What the cache selector asks the user: error boxes, Yes/No questions and the name of a new
// cache. The window answers with its dialogs, tests with a script.
class ICacheQuestions {
 public:
  virtual ~ICacheQuestions() = default;
  virtual void Error(const std::string& text) = 0;
  // True for Yes.
  virtual bool Confirm(const std::string& text) = 0;
  // The name typed into "Enter Cache Name"; nullopt when cancelled.
  virtual std::optional<std::string> AskCacheName() = 0;
};

// The logic of the main window's cache selector, without a window: the items (the two fixed
// entries, the caches found in the cache folder, "Default"), the selection, deleting a cache,
// and the checks a scan start makes. The window shows Items() and Selected() and calls these
// operations; the two copies of the chosen name (the setting "CacheName" and the project's cache
// name) are passed in by reference.
class TCacheSelection {
 public:
  static constexpr std::string_view kNoCache = "< No Cache >";
  static constexpr std::string_view kNewCache = "< New Cache >";
  static constexpr std::string_view kDefault = TStorage::kDefaultName;

  // cacheFolder ends with "/".
  TCacheSelection(std::string cacheFolder, ICacheQuestions& questions);

  // The cache folder changed (Options): Fill lists the new one.
  void SetFolder(std::string cacheFolder);

  const std::vector<std::string>& Items() const { return items_; }
  int Selected() const { return selected_; }

  // Rebuilds the items from the cache folder (created when missing) and selects the setting's
  // cache, or "Default" when it is gone.
  void Fill(const std::string& settingsName, std::string& projectName);
  // The user picked an item.
  void Select(int index, std::string& settingsName, std::string& projectName);
  // Shows the cache an opened project will scan with: its name (listed when new: the scan
  // creates it), or "< No Cache >" for none. The setting is left alone.
  void ShowProjectCache(const std::string& projectName);
  // Deletes the selected cache's files after asking; only for a cache (index above 1).
  void DeleteSelected(std::string& projectName);

  // The start-scan checks, in the order the start makes them; false: the scan does not start.
  // 1: the cache folder exists or can be made (not with "< No Cache >").
  bool CheckFolder();
  // 2: with "< New Cache >", the project's cache exists or a new name is asked for.
  bool PrepareNewCache(std::string& projectName);
  // 3: the cache's index file can be opened for writing (made empty when missing).
  bool CheckAccess(const std::string& cacheName);

  // No character of " * / : < > ? \ |.
  static bool ValidName(std::string_view name) { return TStorage::ValidName(name); }

 private:
  bool BothFilesExist(const std::string& name) const;
  bool EitherFileExists(const std::string& name) const;
  // Removes the cache's files: index, data and offset prints.
  void RemoveCacheFiles(const std::string& name) const;
  int IndexOf(std::string_view name) const;  // case-insensitive; -1 when absent

  std::string folder_;
  ICacheQuestions& questions_;
  std::vector<std::string> items_;
  int selected_ = 0;
};

// "Error : 0x" + the code in hexadecimal (two digits at least) + " - " + the system's text.
std::string SystemErrorText(int code);

}  // namespace sonvera
