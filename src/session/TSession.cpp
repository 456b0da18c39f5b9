/*
 * Carries out one window's project actions on its finder, project, recent list and cache
 * selection. New, Open, Save and SaveAs move the project through the finder, and SaveAs (and with
 * it AutoSave) also stores the path on the recent list at once. PrepareScan runs the cache checks
 * in order, then copies the project's cache name into the settings, which are held by reference.
 */
#include "session/TSession.h"

#include "base/ProgramValues.h"
#include "persist/TSettings.h"
#include "platform/Files.h"
#include "platform/KnownFolders.h"
#include "store/TStorage.h"

namespace sonvera {

// The cache selection takes the cache folder the settings hold at this moment.
TSession::TSession(platform::TRegistry& registry, TSettings& settings, ICacheQuestions& questions)
    : settings_(settings),
      recent_(registry, RegistryRoot()),
      caches_(settings.CacheFolder, questions) {
  // The cap is set before Load reads the stored list.
  recent_.SetMaxFiles(int(kRecentProjects));
  recent_.Load();
}

void TSession::New() {
  finder_.ClearAll();
  project_ = TProject{};
  // A new project starts with the cache the settings last chose.
  project_.CacheName = settings_.CacheName;
}

void TSession::Open(const std::string& path) {
  project_.LoadFromFile(path, finder_);
}

void TSession::Save() {
  project_.SaveToFile(finder_);
}

void TSession::SaveAs(const std::string& path) {
  project_.SaveAs(path, finder_);
  AddRecent(path);
}

std::string TSession::AutoSave() {
  const std::string path = platform::DocumentsFolder() + std::string(kAutoSaveName);
  SaveAs(path);
  return path;
}

void TSession::AddRecent(const std::string& path) {
  recent_.AddFile(path);
  recent_.Save();  // now, so that a crash or a second window does not lose it
}

std::optional<std::string> TSession::ProjectAtStart(const std::string& named) const {
  // A command-line name is returned even when no such file exists; only the recent entry is
  // checked for being a regular file.
  if (!named.empty()) return named;
  if (settings_.LoadLastProject && !recent_.Files().empty() &&
      platform::IsRegularFile(recent_.Files().front()))
    return recent_.Files().front();
  return std::nullopt;
}

std::optional<std::string> TSession::ChooseRecent(size_t index) {
  std::optional<std::string> chosen = recent_.Choose(index);
  recent_.Save();
  return chosen;
}

bool TSession::PrepareScan(bool audio) {
  // Without the audio method no cache check runs; with it, a failed folder check skips the
  // new-cache question.
  if (audio && !(caches_.CheckFolder() && caches_.PrepareNewCache(project_.CacheName)))
    return false;
  // The name, perhaps just typed in, becomes the setting even if the access check below fails.
  settings_.CacheName = project_.CacheName;
  // An empty name means no cache, so there is no index to open.
  return settings_.CacheName.empty() || !audio || caches_.CheckAccess(settings_.CacheName);
}

std::string TSession::Caption() const {
  return AppTitle() + " - [" + project_.ProjectPath + "]" + (project_.Modified ? " *" : "");
}

bool TSession::ChangesWouldBeLost() const {
  // With no groups there is nothing to lose, even while marked modified.
  return project_.Modified && !finder_.Groups().empty();
}

std::string TSession::SaveQuestion() const {
  return "Save changes to " + project_.ProjectPath + "?";
}

std::string TSession::CacheIndex() const {
  if (project_.CacheName.empty()) return "";
  return TStorage::IndexPathFor(project_.CacheName, false, settings_.CacheFolder);
}

}  // namespace sonvera
