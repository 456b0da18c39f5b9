#include "scan/TFindFile.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <deque>
#include <memory>

#include "shell/TextCodec.h"

namespace sonvera {
namespace {

constexpr uint8_t kMaskReadOnly = 1, kMaskHidden = 2, kMaskSystem = 4, kMaskDirectory = 16,
                  kMaskArchive = 32;

std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

struct TDirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using TDirPtr = std::unique_ptr<DIR, TDirCloser>;

bool IsDots(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

// A folder in the walk with its identity and its parent, so a link can be checked against the
// real folders above it.
struct TFindFile::TFolder {
  std::string Path;
  std::shared_ptr<const TFolder> Parent;
  mutable bool Known = false;
  mutable dev_t Dev = 0;
  mutable ino_t Ino = 0;
};

std::string TFindFile::ResolveLink(const std::string& path) {
  struct stat st {};
  std::string bare = path;
  while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
  if (::lstat(bare.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* resolved = ::realpath(bare.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string target = WithSlash(resolved);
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
  if (!Directory.empty()) {
    if (!Recurse) {
      ListFolder(WithSlash(Directory));
    } else {
      auto root = std::make_shared<TFolder>();
      root->Path = WithSlash(Directory);
      std::deque<std::shared_ptr<const TFolder>> queue{root};
      std::vector<std::shared_ptr<const TFolder>> found;
      while (!queue.empty()) {
        const std::shared_ptr<const TFolder> folder = queue.front();
        found.clear();
        CollectSubfolders(folder, found);
        queue.insert(queue.end(), found.begin(), found.end());
        ListFolder(folder->Path);
        queue.pop_front();
        if (Abort) break;
      }
    }
  }
  if (AfterExecute) AfterExecute(*this);
}

bool TFindFile::Matches(const std::string& name) const {
  if (Filters.empty()) return false;
  const size_t dot = name.rfind('.');
  const std::string mask =
      "*" + (dot == std::string::npos ? std::string() : AsciiLower(name.substr(dot)));
  for (const std::string& f : Filters)
    if (EqualsIgnoreCase(f, mask) || f == "*.*") return true;
  return false;
}

void TFindFile::ListFolder(const std::string& folder) {
  if (OnNewPath) OnNewPath(*this, folder, Abort);
  if (Abort) return;
  TDirPtr dir(::opendir(folder.c_str()));
  if (!dir) return;
  while (const dirent* e = ::readdir(dir.get())) {
    if (IsDots(e->d_name)) continue;
    const std::string name = e->d_name;
    if (name[0] == '.' && !(mask_ & kMaskHidden)) continue;
    if (!Matches(name)) continue;
    std::string path = folder + name;
    // Only regular files, never a FIFO, socket or device; folders only when asked for. The
    // entry's type saves a stat() except for links and file systems that do not report it.
    unsigned char type = e->d_type;
    if (type == DT_LNK || type == DT_UNKNOWN) {
      struct stat st {};
      if (::stat(path.c_str(), &st) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_DIR ? !(mask_ & kMaskDirectory) : type != DT_REG) continue;
    Files.push_back(std::move(path));
  }
}

// The identity of a folder of the walk, read when first needed (only links need it).
std::pair<dev_t, ino_t> TFindFile::Identity(const TFolder& folder) {
  if (!folder.Known) {
    struct stat st {};
    if (::stat(folder.Path.c_str(), &st) == 0) folder.Dev = st.st_dev, folder.Ino = st.st_ino;
    folder.Known = true;
  }
  return {folder.Dev, folder.Ino};
}

void TFindFile::CollectSubfolders(const std::shared_ptr<const TFolder>& folder,
                                  std::vector<std::shared_ptr<const TFolder>>& out) const {
  TDirPtr dir(::opendir(folder->Path.c_str()));
  if (!dir) return;
  while (const dirent* e = ::readdir(dir.get())) {
    if (IsDots(e->d_name)) continue;
    if (e->d_type != DT_DIR && e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) continue;
    const std::string path = folder->Path + e->d_name;
    if (e->d_type != DT_DIR) {
      struct stat st {};
      if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
      const std::string target = ResolveLink(path);
      // A link back to itself or an ancestor: its path starts with the target's.
      if (target != path && (path + "/").starts_with(target)) continue;
      // Whatever the names, a link to a folder above it (however that folder was reached)
      // would make the walk endless.
      bool cycle = false;
      for (const TFolder* up = folder.get(); up != nullptr && !cycle; up = up->Parent.get())
        cycle = Identity(*up) == std::pair<dev_t, ino_t>(st.st_dev, st.st_ino);
      if (cycle) continue;
    }
    auto child = std::make_shared<TFolder>();
    child->Path = path + "/";
    child->Parent = folder;
    out.push_back(std::move(child));
  }
}

}  // namespace sonvera
