#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sonvera {

namespace platform {
class TRegistry;
}

// The recently used project files, most recent first, kept in the registry and shown as the
// numbered entries of a menu (which the window builds from Files() and EntryCaption).
//
// Stored form: REG_SZ values "MRU1".."MRU<MaxFiles>" directly in the key RegPath, the paths in
// order; a shorter list writes empty strings into the rest. Loading stops at the first missing
// value and skips blank ones.
class TMostRecentFiles {
 public:
  static constexpr int kDefaultMaxFiles = 4;
  static constexpr int kLargestMaxFiles = 8;

  // regPath: the key below HKEY_CURRENT_USER (the settings root for the main window).
  TMostRecentFiles(platform::TRegistry& registry, std::string regPath);

  int MaxFiles() const { return maxFiles_; }
  // 0 stores 1, more than 8 stores 8; the list is cut to the new length.
  void SetMaxFiles(int count);
  bool RemoveMissingFiles = false;

  void Load();
  void Save() const;

  const std::vector<std::string>& Files() const { return files_; }
  // Puts a path at the top (moving it there when listed; paths compare exactly) and drops what
  // falls beyond MaxFiles.
  void AddFile(const std::string& path);
  // An entry was chosen: when its file exists it moves to the top and its path is answered;
  // when it is gone the entry is removed and nullopt answered.
  std::optional<std::string> Choose(size_t index);

  // "&<n>  <path>" (1-based n), or the file name alone without fullPath; an "&" of the path is
  // doubled so that the menu shows it.
  static std::string EntryCaption(size_t index, std::string_view path, bool fullPath);

 private:
  platform::TRegistry& registry_;
  std::string regPath_;
  int maxFiles_ = kDefaultMaxFiles;
  std::vector<std::string> files_;
};

}  // namespace sonvera
