#include "engine/TFolderWalker.h"

#include <cerrno>
#include <climits>
#include <deque>
#include <set>

#include "audio/FormatTable.h"
#include "base/PathParts.h"
#include "base/ProgramValues.h"
#include "base/TextCodec.h"
#include "platform/Files.h"

namespace sonvera {
namespace {

constexpr uint8_t kMaskReadOnly = 1, kMaskHidden = 2, kMaskSystem = 4, kMaskDirectory = 16,
                  kMaskArchive = 32;

using platform::TDirReader;
using platform::TFileKind;
using platform::TFileStatus;

// The system takes no longer path: a file there could be listed, but never opened.
bool TooLong(const std::string& path) {
  return path.size() >= PATH_MAX;
}
constexpr const char* kTooLong = "its path is longer than the system allows";

}  // namespace

std::string TFolderWalker::ResolveLink(const std::string& path) {
  const std::string bare = WithoutTrailingSlashes(path);
  if (platform::StatusOf(bare, false).Kind != TFileKind::Link) return path;
  const std::string resolved = platform::RealPath(bare);
  return resolved.empty() ? path : WithTrailingSlash(resolved);
}

void TFolderWalker::Execute() {
  mask_ = 0;
  if (Attributes & (1u << ffReadOnly)) mask_ |= kMaskReadOnly;
  if (Attributes & (1u << ffHidden)) mask_ |= kMaskHidden;
  if (Attributes & (1u << ffSystem)) mask_ |= kMaskSystem;
  if (Attributes & (1u << ffDirectory)) mask_ |= kMaskDirectory;
  if (Attributes & (1u << ffArchive)) mask_ |= kMaskArchive;
  Files.clear();
  if (BeforeExecute) BeforeExecute(*this);
  TWalkVisits ownVisits;
  TWalkVisits& visits = Visits != nullptr ? *Visits : ownVisits;
  const std::string root = WithTrailingSlash(Directory);
  // A root an earlier run has walked (or one it met on its way) is not walked again; an
  // unreadable root lists nothing anyway.
  const TFileStatus rootStatus = platform::StatusOf(root);
  const bool fresh = Directory.empty() || rootStatus.Kind == TFileKind::Missing ||
                     visits.Folders.insert(rootStatus.Id).second;
  if (!Directory.empty() && fresh) {
    if (!Recurse) {
      ListFolder(root, visits);
    } else {
      std::deque<std::string> queue{root};
      std::vector<std::string> found;
      while (!queue.empty()) {
        found.clear();
        CollectSubfolders(queue.front(), visits, found);
        for (std::string& f : found) queue.push_back(std::move(f));
        ListFolder(queue.front(), visits);
        queue.pop_front();
        if (Abort) break;
      }
    }
  }
  if (AfterExecute) AfterExecute(*this);
}

void TFolderWalker::CountUnscanned(const std::string& name) {
  // Audio of types no decoder here is set up for, or of types switched off: worth a word,
  // unlike covers and playlists.
  static const std::set<std::string, std::less<>> kOtherAudio = {".amr", ".au", ".shn",
                                                                 ".ofr", ".ra", ".weba"};
  const std::string extension = ExtensionOf(name);
  if (extension.empty()) return;
  if (!audio::CreatorsForExtension(extension).empty() || kOtherAudio.contains(extension))
    ++Unscanned[extension];
}

std::string TFolderWalker::UnscannedLine(const std::map<std::string, size_t>& unscanned) {
  size_t files = 0;
  std::string types;
  for (const auto& [extension, count] : unscanned) {
    files += count;
    types += (types.empty() ? "" : ", ") + extension;
  }
  if (files == 0) return {};
  return std::to_string(files) + (files == 1 ? " file of a type " : " files of types ") +
         ProductName() + " does not scan: " + types + ".";
}

bool TFolderWalker::Matches(const std::string& name) const {
  if (Filters.empty()) return false;
  const std::string mask = "*" + ExtensionOf(name);
  for (const std::string& f : Filters)
    if (EqualsIgnoreCase(f, mask) || f == "*.*") return true;
  return false;
}

void TFolderWalker::ListFolder(const std::string& folder, TWalkVisits& visits) {
  if (OnNewPath) OnNewPath(*this, folder, Abort);
  if (Abort) return;
  TDirReader dir(folder);
  if (!dir.IsOpen()) {
    Unreadable.push_back({folder, "the folder cannot be read: " + platform::ErrnoText(errno)});
    return;
  }
  const uint64_t device = dir.FolderId().Device;
  TDirReader::TEntry e;
  while (dir.Next(e)) {
    if (e.Name[0] == '.' && !(mask_ & kMaskHidden)) continue;
    if (!Matches(e.Name)) {
      CountUnscanned(e.Name);
      continue;
    }
    // Only regular files, never a FIFO, socket or device; folders only when asked for. The
    // entry's kind and inode save a status call except for links and untyped entries. A file
    // already listed under another path is not listed again.
    TFileStatus st;
    st.Kind = e.Kind;
    st.Id = {device, e.Inode};
    if (e.Kind == TFileKind::Link) st = dir.StatusOf(e);
    if (st.Kind == TFileKind::Directory ? !(mask_ & kMaskDirectory) : st.Kind != TFileKind::Regular)
      continue;
    if (st.Kind == TFileKind::Regular && !visits.Files.insert(st.Id).second) continue;
    if (TooLong(folder + e.Name)) {
      Unreadable.push_back({folder + e.Name, kTooLong});
      continue;
    }
    Files.push_back(folder + e.Name);
  }
}

void TFolderWalker::CollectSubfolders(const std::string& folder, TWalkVisits& visits,
                                      std::vector<std::string>& out) {
  TDirReader dir(folder);
  if (!dir.IsOpen()) return;
  TDirReader::TEntry e;
  while (dir.Next(e)) {
    if (e.Kind != TFileKind::Directory && e.Kind != TFileKind::Link) continue;
    const std::string path = folder + e.Name;
    const TFileStatus st = dir.StatusOf(e);
    if (st.Kind != TFileKind::Directory) continue;
    if (e.Kind != TFileKind::Directory) {
      // A link back to itself or an ancestor: its path starts with the target's.
      const std::string target = ResolveLink(path);
      if (target != path && (path + "/").starts_with(target)) continue;
    }
    // A folder met before, under any path (a link to an ancestor, a sibling, or a folder
    // another run walked), is walked only where it was met first.
    if (!visits.Folders.insert(st.Id).second) continue;
    if (TooLong(path + "/")) {
      Unreadable.push_back({path + "/", kTooLong});
      continue;
    }
    out.push_back(path + "/");
  }
}

}  // namespace sonvera
