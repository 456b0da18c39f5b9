#include "scan/TFindFile.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <deque>
#include <memory>

#include "base/PathParts.h"
#include "base/TextCodec.h"

namespace sonvera {
namespace {

constexpr uint8_t kMaskReadOnly = 1, kMaskHidden = 2, kMaskSystem = 4, kMaskDirectory = 16,
                  kMaskArchive = 32;

struct TDirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using TDirPtr = std::unique_ptr<DIR, TDirCloser>;

bool IsDots(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

std::string TFindFile::ResolveLink(const std::string& path) {
  struct stat st {};
  const std::string bare = WithoutTrailingSlashes(path);
  if (::lstat(bare.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* resolved = ::realpath(bare.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string target = WithTrailingSlash(resolved);
  std::free(resolved);
  return target;
}

void TFindFile::Execute() {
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
  struct stat st {};
  // A root an earlier run has walked (or one it met on its way) is not walked again; an
  // unreadable root lists nothing anyway.
  const bool fresh = Directory.empty() || ::stat(root.c_str(), &st) != 0 ||
                     visits.Folders.emplace(st.st_dev, st.st_ino).second;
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

bool TFindFile::Matches(const std::string& name) const {
  if (Filters.empty()) return false;
  const std::string mask = "*" + ExtensionOf(name);
  for (const std::string& f : Filters)
    if (EqualsIgnoreCase(f, mask) || f == "*.*") return true;
  return false;
}

void TFindFile::ListFolder(const std::string& folder, TWalkVisits& visits) {
  if (OnNewPath) OnNewPath(*this, folder, Abort);
  if (Abort) return;
  TDirPtr dir(::opendir(folder.c_str()));
  if (!dir) return;
  struct stat here {};
  if (::fstat(::dirfd(dir.get()), &here) != 0) return;
  while (const dirent* e = ::readdir(dir.get())) {
    if (IsDots(e->d_name)) continue;
    const std::string name = e->d_name;
    if (name[0] == '.' && !(mask_ & kMaskHidden)) continue;
    if (!Matches(name)) continue;
    // Only regular files, never a FIFO, socket or device; folders only when asked for. The
    // entry's type and inode save a stat() except for links and file systems that do not
    // report the type. A file already listed under another path is not listed again.
    struct stat st {};
    st.st_dev = here.st_dev;
    st.st_ino = e->d_ino;
    st.st_mode = e->d_type == DT_REG ? S_IFREG : e->d_type == DT_DIR ? S_IFDIR : 0;
    if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      if (::fstatat(::dirfd(dir.get()), e->d_name, &st, 0) != 0) continue;
    }
    if (S_ISDIR(st.st_mode) ? !(mask_ & kMaskDirectory) : !S_ISREG(st.st_mode)) continue;
    if (S_ISREG(st.st_mode) && !visits.Files.emplace(st.st_dev, st.st_ino).second) continue;
    Files.push_back(folder + name);
  }
}

void TFindFile::CollectSubfolders(const std::string& folder, TWalkVisits& visits,
                                  std::vector<std::string>& out) const {
  TDirPtr dir(::opendir(folder.c_str()));
  if (!dir) return;
  while (const dirent* e = ::readdir(dir.get())) {
    if (IsDots(e->d_name)) continue;
    if (e->d_type != DT_DIR && e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) continue;
    const std::string path = folder + e->d_name;
    struct stat st {};
    if (::fstatat(::dirfd(dir.get()), e->d_name, &st, 0) != 0 || !S_ISDIR(st.st_mode)) continue;
    if (e->d_type != DT_DIR) {
      // A link back to itself or an ancestor: its path starts with the target's.
      const std::string target = ResolveLink(path);
      if (target != path && (path + "/").starts_with(target)) continue;
    }
    // A folder met before, under any path (a link to an ancestor, a sibling, or a folder
    // another run walked), is walked only where it was met first.
    if (!visits.Folders.emplace(st.st_dev, st.st_ino).second) continue;
    out.push_back(path + "/");
  }
}

}  // namespace sonvera
