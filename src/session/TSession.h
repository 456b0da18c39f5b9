#pragma once

#include <memory>
#include <optional>
#include <string>

#include "persist/TMostRecentFiles.h"
#include "results/TDFinder.h"
#include "results/TProject.h"
#include "session/TCacheSelection.h"

namespace sonvera {

class TSettings;
namespace platform {
class TRegistry;
}

// The work of one window, without the window: the duplicate finder with its folders and
// results, the open project, the recent projects and the cache selection, and what happens to
// them when a project is made, opened or saved. The window shows what this holds and asks the
// user the questions it says are due.
class TSession {
 public:
  // The name of the project saved after a scan when "After scan" asks for it (in Documents).
  static constexpr std::string_view kAutoSaveName = "Sonvera_AutoSave.svpf";
  static constexpr size_t kRecentProjects = 5;

  TSession(platform::TRegistry& registry, TSettings& settings, ICacheQuestions& questions);

  TDFinder& Finder() { return finder_; }
  const TDFinder& Finder() const { return finder_; }
  TProject& Project() { return project_; }
  const TProject& Project() const { return project_; }
  const TMostRecentFiles& Recent() const { return recent_; }
  void SaveRecent() const { recent_.Save(); }
  TCacheSelection& Caches() { return caches_; }
  // The index file of the project's fingerprint cache; "" without a cache.
  std::string CacheIndex() const;

  // A new, untitled project: results and folders cleared, the settings' cache.
  void New();
  // Reads a project file into the finder (the rows shown must be let go first: the records are
  // replaced). Throws with the reason; the project's name and state stay then.
  void Open(const std::string& path);
  // Writes the project where it was read from or last saved; throws when it cannot.
  void Save();
  bool Untitled() const { return project_.ProjectPath == TProject::kUntitled; }
  // Writes the project to a new name, which goes to the top of the recent list.
  void SaveAs(const std::string& path);
  // After a scan: the results as Documents/kAutoSaveName, put on the recent list; its path.
  std::string AutoSave();

  // The project to open when the window first shows: the one named on the command line, else the
  // most recent one when "LoadLastProject" asks for it and the file is there.
  std::optional<std::string> ProjectAtStart(const std::string& named) const;
  // A recent entry was chosen: its path when the file is there (it moves to the top), else
  // nullopt (the entry is dropped). The list is stored at once either way.
  std::optional<std::string> ChooseRecent(size_t index);

  // Before a scan: with the audio method the cache must be usable (its folder made, a name for a
  // new cache asked, its index writable; the questions go through the cache selection). The
  // chosen cache becomes the setting. False: the scan does not start.
  bool PrepareScan(bool audio);

  bool Modified() const { return project_.Modified; }
  void SetModified(bool modified) { project_.Modified = modified; }
  // "<program> - [<project path>]" with " *" while modified.
  std::string Caption() const;
  // Whether dropping the results now would lose marks or results not saved; the question then.
  bool ChangesWouldBeLost() const;
  std::string SaveQuestion() const;

 private:
  void AddRecent(const std::string& path);

  TSettings& settings_;
  TDFinder finder_;
  TProject project_;
  TMostRecentFiles recent_;
  TCacheSelection caches_;
};

}  // namespace sonvera
