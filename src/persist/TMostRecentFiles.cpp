/*
 * Keeps the most recently used project list in memory and mirrors it to numbered string values of
 * one registry key. Load rebuilds files_ from MRU1 upward, and Save writes every slot up to
 * maxFiles_. AddFile, Choose and SetMaxFiles change only the in-memory list, so Save must follow
 * them for the change to reach the registry. EntryCaption formats a menu line and does not touch
 * the list.
 */
#include "persist/TMostRecentFiles.h"

#include <algorithm>

#include "base/PathParts.h"
#include "platform/Files.h"
#include "platform/Registry.h"

namespace sonvera {
namespace {

// Positions are 1-based: position 1 gives "MRU1".
std::string ValueName(size_t position) {
  return "MRU" + std::to_string(position);
}

bool Blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

TMostRecentFiles::TMostRecentFiles(platform::TRegistry& registry, std::string regPath)
    : registry_(registry), regPath_(std::move(regPath)) {}

void TMostRecentFiles::SetMaxFiles(int count) {
  // Negative counts also become 1, so the list always has room for at least one entry.
  maxFiles_ = std::clamp(count, 1, kLargestMaxFiles);
  if (files_.size() > size_t(maxFiles_)) files_.resize(size_t(maxFiles_));
}

void TMostRecentFiles::Load() {
  files_.clear();
  for (int i = 1; i <= maxFiles_; ++i) {
    const auto value = registry_.Read(regPath_, ValueName(size_t(i)));
    if (!value) break;
    // Skipped entries do not end the scan: with a blank MRU2, MRU3 still loads and becomes the
    // second entry.
    if (!value->IsString()) continue;
    const std::string path = value->AsString();
    if (Blank(path)) continue;
    if (RemoveMissingFiles && !platform::FileExists(path)) continue;
    files_.push_back(path);
  }
}

void TMostRecentFiles::Save() const {
  // All slot writes happen inside one TWriteScope; slots past the list get empty strings, which
  // Load skips, so entries of an older, longer list do not come back.
  platform::TRegistry::TWriteScope scope(registry_);
  for (int i = 1; i <= maxFiles_; ++i)
    registry_.Write(regPath_, ValueName(size_t(i)),
                    platform::TRegValue::String(size_t(i) <= files_.size() ? files_[size_t(i - 1)]
                                                                           : std::string()));
}

void TMostRecentFiles::AddFile(const std::string& path) {
  const auto found = std::find(files_.begin(), files_.end(), path);
  // When the path is already first, the list is left exactly as it is.
  if (found == files_.begin() && found != files_.end()) return;
  if (found != files_.end()) files_.erase(found);
  files_.insert(files_.begin(), path);
  if (files_.size() > size_t(maxFiles_)) files_.resize(size_t(maxFiles_));
}

std::optional<std::string> TMostRecentFiles::Choose(size_t index) {
  if (index >= files_.size()) return std::nullopt;
  const std::string path = files_[index];
  if (!platform::FileExists(path)) {
    // A vanished file is dropped even when RemoveMissingFiles is off; the removal reaches the
    // registry only on the next Save.
    files_.erase(files_.begin() + ptrdiff_t(index));
    return std::nullopt;
  }
  AddFile(path);
  return path;
}

std::string TMostRecentFiles::EntryCaption(size_t index, std::string_view path, bool fullPath) {
  // With index 2, path "R&B.mix" and fullPath true, the caption is "&3  R&&B.mix".
  std::string caption = "&" + std::to_string(index + 1) + "  ";
  for (const char c : fullPath ? path : NamePart(path)) {
    if (c == '&') caption += '&';  // a menu would take a lone "&" as the key's mark
    caption += c;
  }
  return caption;
}

}  // namespace sonvera
