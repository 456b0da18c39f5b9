/*
 * Wraps POSIX file calls in small helpers that answer 0 or an errno value, a status struct, or an
 * owned descriptor. TFd owns the descriptors that OpenForReading and TouchForWriting open and that
 * callers receive. StatusFrom turns a stat record into TFileStatus for StatusOf, StatusOfOpen and
 * TDirReader, so every route reports the same kind, identity, times and mode bits. ReadFull and
 * ReadFullAt share one loop that retries interruptions and short reads. TDirReader holds a DIR
 * between Next calls and asks for entry status relative to that open folder.
 */
#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "base/PathParts.h"

namespace sonvera::platform {

void TFd::Reset(int fd) {
  // Resetting to the descriptor already held must not close it, or the object would keep a closed
  // number.
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

bool TFd::Close() {
  // An empty object counts as closed. Otherwise the descriptor is released before close, so the
  // destructor never closes it a second time after a failure.
  return fd_ < 0 || ::close(Release()) == 0;
}

TFd OpenForReading(const std::string& path) {
  // Without blocking: opening a FIFO for reading would wait for a writer that may never come.
  TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.IsOpen()) return fd;
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    // When fstat itself failed, st stays zeroed, which is not a folder, so the reason given is
    // EINVAL.
    const int why = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    fd.Reset();
    // Set after Reset, because closing the descriptor may change errno.
    errno = why;
    return fd;
  }
  // Reads of a regular file never block anyway; the flag goes so that nothing else changes.
  ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::string WhyNotReadable(const std::string& path) {
  struct stat st {};
  // stat follows links, so a link to a FIFO is reported as a FIFO.
  if (::stat(path.c_str(), &st) != 0) return ErrnoText(errno);
  if (S_ISDIR(st.st_mode)) return "It is a folder, not a file.";
  if (S_ISFIFO(st.st_mode)) return "It is a FIFO (a named pipe), not a regular file.";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "It is a device, not a regular file.";
  if (S_ISSOCK(st.st_mode)) return "It is a socket, not a regular file.";
  if (!S_ISREG(st.st_mode)) return "It is not a regular file.";
  // Only a regular file gets this far. If it is readable, the remaining explanation is that a read
  // came up short.
  if (::access(path.c_str(), R_OK) != 0) return ErrnoText(errno);
  return "It could not be read whole (it changed or grew while it was read).";
}

namespace {

// Reads until out is full or read(buffer, size, done) answers 0, retrying interruptions.
template <class Read>
ssize_t ReadUntilFull(std::span<uint8_t> out, Read read) {
  size_t got = 0;
  while (got < out.size()) {
    // done lets ReadFullAt move its offset forward; ReadFull's read advances the descriptor's
    // position itself.
    const ssize_t n = read(out.data() + got, out.size() - got, got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // End of file: the count so far is answered. With 10 bytes left and a 16-byte out, the answer
    // is 10.
    if (n == 0) break;
    got += size_t(n);
  }
  return ssize_t(got);
}

}  // namespace

ssize_t ReadFull(int fd, std::span<uint8_t> out) {
  return ReadUntilFull(out,
                       [fd](uint8_t* at, size_t size, size_t) { return ::read(fd, at, size); });
}

ssize_t ReadFullAt(int fd, std::span<uint8_t> out, int64_t offset) {
  return ReadUntilFull(out, [fd, offset](uint8_t* at, size_t size, size_t done) {
    return ::pread(fd, at, size, off_t(offset) + off_t(done));
  });
}

int WriteAllAt(int fd, std::span<const uint8_t> data, int64_t offset) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n =
        ::pwrite(fd, data.data() + done, data.size() - done, off_t(offset) + off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // A write that makes no progress would loop forever, so it ends as EIO.
    if (n == 0) return EIO;
    done += size_t(n);
  }
  return 0;
}

int TruncateOpen(int fd, int64_t size) {
  return ::ftruncate(fd, off_t(size)) == 0 ? 0 : errno;
}

namespace {

TFileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return TFileKind::Regular;
  if (S_ISDIR(mode)) return TFileKind::Directory;
  if (S_ISLNK(mode)) return TFileKind::Link;
  return TFileKind::Other;
}

TFileStatus StatusFrom(const struct stat& st) {
  TFileStatus status;
  status.Kind = KindOf(st.st_mode);
  status.Id = {uint64_t(st.st_dev), uint64_t(st.st_ino)};
  status.Size = int64_t(st.st_size);
  status.ModifiedTime = int64_t(st.st_mtim.tv_sec);
  status.ModifiedNanos = int64_t(st.st_mtim.tv_nsec);
  // Only the permission, set-id and sticky bits are kept; the file type goes into Kind.
  status.Mode = uint32_t(st.st_mode & 07777);
  status.Owner = uint32_t(st.st_uid);
  status.Group = uint32_t(st.st_gid);
  status.Links = uint64_t(st.st_nlink);
  return status;
}

}  // namespace

TFileStatus StatusOf(const std::string& path, bool followLinks) {
  struct stat st {};
  const int rc = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  // An empty path always answers Missing.
  return path.empty() || rc != 0 ? TFileStatus{} : StatusFrom(st);
}

TFileStatus StatusOfOpen(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) != 0 ? TFileStatus{} : StatusFrom(st);
}

std::string RealFolderPath(const std::string& path) {
  // Only the folder part is resolved; the last name is appended unchanged, so a final link stays a
  // link.
  const std::string folder = RealPath(DirectoryOf(path));
  if (folder.empty()) return {};
  return WithTrailingSlash(folder) + std::string(NamePart(path));
}

std::string AbsolutePath(const std::string& path, const std::string& base) {
  if (path.starts_with('/')) return path;
  std::string folder = base;
  if (folder.empty()) {
    // getcwd with a null buffer allocates one of the right size, which the unique_ptr frees.
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    if (!cwd) throw std::runtime_error("The current folder cannot be found: " + ErrnoText(errno));
    folder = cwd.get();
  }
  std::string_view rest(path);
  // Repeated "./" prefixes and the slashes after them are dropped: "././/x" gives "x", and "."
  // gives "", which is the base folder itself.
  while (rest.starts_with("./")) {
    rest.remove_prefix(2);
    while (rest.starts_with('/')) rest.remove_prefix(1);
  }
  if (rest == ".") rest = {};
  return WithTrailingSlash(folder) + std::string(rest);
}

std::string RealPath(const std::string& path) {
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                         &std::free);
  return real ? std::string(real.get()) : std::string();
}

bool IsReadable(const std::string& path) {
  return ::access(path.c_str(), R_OK) == 0;
}

TDirReader::TDirReader(const std::string& folder) : dir_(::opendir(folder.c_str())) {}

TDirReader::~TDirReader() {
  if (dir_ != nullptr) ::closedir(static_cast<DIR*>(dir_));
}

bool TDirReader::Next(TEntry& entry) {
  if (dir_ == nullptr) return false;
  while (const dirent* e = ::readdir(static_cast<DIR*>(dir_))) {
    const char* n = e->d_name;
    // Skips exactly "." and ".."; other dot names such as ".x" are returned.
    if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
    entry.Name = n;
    entry.Inode = uint64_t(e->d_ino);
    entry.Kind = e->d_type == DT_REG                              ? TFileKind::Regular
                 : e->d_type == DT_DIR                            ? TFileKind::Directory
                 : e->d_type == DT_LNK || e->d_type == DT_UNKNOWN ? TFileKind::Link
                                                                  : TFileKind::Other;
    return true;
  }
  return false;
}

TFileId TDirReader::FolderId() const {
  struct stat st {};
  if (dir_ == nullptr || ::fstat(::dirfd(static_cast<DIR*>(dir_)), &st) != 0) return {};
  return {uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

TFileStatus TDirReader::StatusOf(const TEntry& entry) const {
  struct stat st {};
  if (dir_ == nullptr ||
      ::fstatat(::dirfd(static_cast<DIR*>(dir_)), entry.Name.c_str(), &st, 0) != 0)
    return {};
  return StatusFrom(st);
}

int TouchForWriting(const std::string& path) {
  // 0666 is filtered by the umask; an existing file is opened without truncation.
  TFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  if (!fd.IsOpen()) return errno;
  return fd.Close() ? 0 : errno;
}

bool SetPermissions(const std::string& path, uint32_t mode) {
  // Type bits are masked off; only permission, set-id and sticky bits reach chmod.
  return ::chmod(path.c_str(), mode_t(mode & 07777)) == 0;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  // A FIFO, device or socket also counts; only folders are excluded.
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace sonvera::platform

namespace sonvera::platform {

std::string ErrnoText(int error) {
  char buffer[256];
  // This is the GNU form, which answers a pointer that may be either buffer or a static text, so
  // text is what gets used.
  const char* text = ::strerror_r(error, buffer, sizeof buffer);
  return std::string(text) + ".";
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int CreateFolders(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  // Success is judged by the result, not by ec, so a folder that already existed answers 0.
  // ENOTDIR covers the case of no folder and no error code either.
  return IsFolder(path) ? 0 : ec ? ec.value() : ENOTDIR;
}

int RemoveFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

}  // namespace sonvera::platform
