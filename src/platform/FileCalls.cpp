/*
 * Wraps POSIX file calls so that they answer 0 or an errno value instead of throwing; calls that
 * open a descriptor answer it, or -errno. It also has helpers for devices, owners, modes and
 * times. Temporaries are made unnamed (O_TMPFILE) where the file system allows, and otherwise as
 * held files named with kPartPrefix. LinkTemporary then gives either kind its final name without
 * replacing an existing file.
 */
#include "platform/FileCalls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/PathParts.h"
#include "platform/AtomicFile.h"
#include "platform/Files.h"

namespace sonvera::platform {

int TFileCalls::RenameNoReplace(const std::string& from, const std::string& to) {
#ifdef SYS_renameat2
  // Flag 1 is RENAME_NOREPLACE, so an existing target gives EEXIST instead of being overwritten.
  if (syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 1u /*NOREPLACE*/) == 0)
    return 0;
  // EINVAL and ENOSYS mean the flag is not supported, so the link fallback is tried; any other
  // error, EEXIST included, is final.
  if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
  // A file system without the no-replace rename: a hard link never replaces either.
  if (link(from.c_str(), to.c_str()) != 0) return errno;
  // When the source cannot be removed, the new link is removed again so the file is not left under
  // two names.
  if (unlink(from.c_str()) != 0) {
    const int error = errno;
    unlink(to.c_str());
    return error;
  }
  return 0;
}

int TFileCalls::Unlink(const std::string& path) {
  return unlink(path.c_str()) == 0 ? 0 : errno;
}

int TFileCalls::MakeFolders(const std::string& path) {
  std::string partial;
  // Each round creates the prefix up to the next slash: "/a/b" gives "/a" and then "/a/b", and
  // "a/b" gives "a" and then "a/b". Folders that already exist pass.
  for (size_t at = 0; at != std::string::npos;) {
    const size_t next = path.find('/', at + 1);
    partial = path.substr(0, next);
    if (!partial.empty() && mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) return errno;
    at = next;
  }
  struct stat st {};
  // EEXIST is also answered for a non-folder, so the whole path is checked to be a folder.
  if (stat(path.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

int TFileCalls::RemoveFolder(const std::string& path) {
  return rmdir(path.c_str()) == 0 ? 0 : errno;
}

int TFileCalls::MakeFolder(const std::string& path, mode_t mode) {
  return mkdir(path.c_str(), mode) == 0 ? 0 : errno;
}

int TFileCalls::CreateTemporary(const std::string& folder, mode_t mode, std::string& name) {
  name.clear();
  const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
  if (fd >= 0) return fd;
  // Only a file system without unnamed files takes the named way; other errors are real.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -errno;
  return CreateNamedTemporary(folder, mode, name);
}

int TFileCalls::CreateNamedTemporary(const std::string& folder, mode_t mode, std::string& name) {
  RemoveUnheldFiles(folder, kPartPrefix);
  return CreateHeldTemporary(folder, kPartPrefix, mode, name);
}

int TFileCalls::LinkTemporary(int fd, const std::string& name, const std::string& to) {
  // A named temporary is moved with the no-replace rename; an unnamed one is linked through its
  // /proc/self/fd entry.
  if (!name.empty()) return RenameNoReplace(name, to);
  // linkat never replaces an existing name.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

int TFileCalls::UnlinkIfSame(const std::string& path, const TFileStatus& expected) {
  // The file is removed only while its status still matches expected; otherwise ESTALE is answered
  // and nothing is removed.
  if (!StatusOf(path, false).SameVersionAs(expected)) return ESTALE;
  return unlink(path.c_str()) == 0 ? 0 : errno;
}

int TFileCalls::CreateNew(const std::string& path, mode_t mode) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  return fd >= 0 ? fd : -errno;
}

int TFileCalls::WriteAll(int fd, std::span<const uint8_t> data) {
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A short write moves the span past the bytes written and writes the rest.
    data = data.subspan(size_t(n));
  }
  return 0;
}

int TFileCalls::Sync(int fd) {
  return fsync(fd) == 0 ? 0 : errno;
}

TFileCalls& TFileCalls::System() {
  static TFileCalls calls;
  return calls;
}

uint64_t DeviceOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_dev) : 0;
}

std::string MountTopOf(const std::string& path) {
  std::string at = WithoutTrailingSlashes(path);
  const uint64_t device = DeviceOf(at);
  // Climbs parents while they are on the path's device, so "/mnt/usb/music" on its own mount gives
  // "/mnt/usb/".
  while (at.size() > 1) {
    const std::string parent = DirectoryOf(at);
    if (DeviceOf(parent) != device) break;
    at = parent;
  }
  return WithTrailingSlash(at);
}

uint32_t UserId() {
  return uint32_t(getuid());
}

uint32_t ProcessId() {
  return uint32_t(getpid());
}

void CopyFileAttributes(int from, int to) {
  struct stat st {};
  if (fstat(from, &st) != 0) return;
  const timespec times[2] = {st.st_atim, st.st_mtim};
  futimens(to, times);
  KeepOwnerAndMode(to, StatusOfOpen(from));
}

bool KeepOwnerAndMode(int fd, const TFileStatus& status) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  // When the owner cannot be set, the group alone is tried; the result is checked below.
  if ((st.st_uid != status.Owner || st.st_gid != status.Group) &&
      fchown(fd, uid_t(status.Owner), gid_t(status.Group)) != 0 &&
      fchown(fd, uid_t(-1), gid_t(status.Group)) != 0) {
    // Neither: checked below.
  }
  // After the owner: a change of owner clears the set-id bits.
  const bool moded = fchmod(fd, mode_t(status.Mode)) == 0;
  // True only when owner, group and mode all took effect.
  return fstat(fd, &st) == 0 && st.st_uid == status.Owner && st.st_gid == status.Group && moded;
}

bool ModeAndSizeOf(int fd, mode_t& mode, int64_t& size) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  // 07777 keeps the permission, set-id and sticky bits and drops the file type.
  mode = mode_t(st.st_mode & 07777);
  size = int64_t(st.st_size);
  return true;
}

int64_t ModifiedTimeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? int64_t(st.st_mtime) : -1;
}

}  // namespace sonvera::platform
