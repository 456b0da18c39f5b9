#include "platform/AtomicFile.h"
#include "base/PathParts.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace sonvera::platform {
namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path, int err) {
  throw std::runtime_error(what + " \"" + path + "\": " + std::strerror(err));
}

}  // namespace

void WriteFileAtomically(const std::string& path, std::string_view content) {
  TAtomicWriter writer(path);
  writer.WriteAt(0, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(content.data()),
                                             content.size()));
  writer.Commit();
}

bool AppendDurably(const std::string& path, std::string_view bytes, uint64_t expectedSize) {
  const TFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.IsOpen()) return false;
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) != expectedSize)
    return false;
  const int error = WriteAllAt(
      fd.Get(),
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
      int64_t(expectedSize));
  if (error != 0 || ::fdatasync(fd.Get()) != 0) {
    const int cause = error != 0 ? error : errno;
    [[maybe_unused]] const int cut = ::ftruncate(fd.Get(), off_t(expectedSize));
    throw std::runtime_error("The file \"" + path + "\" cannot be written: " + ErrnoText(cause));
  }
  return true;
}

namespace {

// A file whose size the system does not know (those of /proc say 0) is read up to this much.
constexpr size_t kUnsizedLimit = size_t(1) << 20;
// A file that grows while it is read is read up to this much more than it had.
constexpr size_t kGrowthLimit = size_t(1) << 20;

// Reads the file into a buffer sized from its length first, so large files are read once,
// straight into place. Only regular files, and never more than their size allows.
template <class Buffer>
bool ReadInto(const std::string& path, Buffer& content) {
  const TFd fd = OpenForReading(path);
  if (!fd.IsOpen()) return false;
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) return false;
  const size_t known = size_t(std::max<off_t>(st.st_size, 0));
  const size_t limit = known > 0 ? known + kGrowthLimit : kUnsizedLimit;
  // One byte more than the file's length, so reaching the end needs no growth.
  content.resize(known > 0 ? known + 1 : 65536);
  size_t used = 0;
  for (;;) {
    if (used == content.size()) {
      if (used >= limit) {
        content.clear();
        return false;
      }
      content.resize(std::min(content.size() * 2, limit));
    }
    const ssize_t n = ::read(fd.Get(), content.data() + used, content.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      content.clear();
      return false;
    }
    if (n == 0) break;
    used += size_t(n);
  }
  content.resize(used);
  return true;
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string& content) {
  return ReadInto(path, content);
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& content) {
  return ReadInto(path, content);
}

TFileReader::TFileReader(const std::string& path) : fd_(OpenForReading(path)) {
  struct stat st {};
  if (!fd_.IsOpen() || ::fstat(fd_.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    fd_.Reset();
    return;
  }
  size_ = uint64_t(st.st_size);
}

TFileReader::~TFileReader() = default;

bool TFileReader::ReadAt(uint64_t offset, std::span<uint8_t> out) const {
  if (!fd_.IsOpen() || offset > size_ || size_ - offset < out.size()) return false;
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n =
        ::pread(fd_.Get(), out.data() + done, out.size() - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

namespace {

// /proc/self/status states the mask without changing it; older kernels do not, and then the
// mask is read the old way while the program is still single-threaded (static initialisation).
mode_t ReadUmask() {
  std::string status;
  if (ReadWholeFile("/proc/self/status", status)) {
    const size_t at = status.find("\nUmask:");
    if (at != std::string::npos) return mode_t(std::strtoul(status.c_str() + at + 7, nullptr, 8));
  }
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

const mode_t kProcessUmask = ReadUmask();

// A fresh name: the prefix and 16 hexadecimal digits.
std::string FreshName(const std::string& prefix) {
  static std::atomic<uint64_t> counter{0};
  const uint64_t n = counter.fetch_add(1) * 0x9E3779B97F4A7C15ull ^
                     uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                     uint64_t(::getpid()) << 32;
  char suffix[17];
  std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(n));
  return prefix + suffix;
}

// A name FreshName made with this prefix: nothing else is ever taken for a temporary.
bool IsFreshName(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() != prefix.size() + 16) return false;
  return std::all_of(name.begin() + ptrdiff_t(prefix.size()), name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

unsigned ProcessUmask() {
  return unsigned(kProcessUmask);
}

void RemoveUnheldFiles(const std::string& folder, const std::string& prefix) {
  TFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() < 0) return;
  const int listFd = ::dup(dir.Get());
  if (listFd < 0) return;
  std::unique_ptr<DIR, int (*)(DIR*)> list(::fdopendir(listFd), &::closedir);
  if (!list) {
    ::close(listFd);
    return;
  }
  while (const dirent* e = ::readdir(list.get())) {
    if (!IsFreshName(e->d_name, prefix)) continue;
    TFd temp(::openat(dir.Get(), e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (temp.Get() < 0 || ::fstat(temp.Get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::flock(temp.Get(), LOCK_EX | LOCK_NB) != 0) continue;  // its writer is alive
    // Still the file that is locked: a writer may have just replaced the name.
    struct stat named {};
    if (::fstatat(dir.Get(), e->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_ino != st.st_ino || named.st_dev != st.st_dev)
      continue;
    ::unlinkat(dir.Get(), e->d_name, 0);
  }
}

// Locked before anyone may take it for stale: a cleaner that opened it first may have removed
// it, so the name must still lead to the file that is locked.
int CreateHeldTemporary(const std::string& folder, const std::string& prefix, unsigned mode,
                        std::string& name) {
  const std::string base = WithTrailingSlash(folder) + prefix;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = FreshName(base);
    TFd fd(::open(temp.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, mode_t(mode)));
    if (!fd.IsOpen()) {
      if (errno == EEXIST) continue;
      return -errno;
    }
    struct stat mine {};
    struct stat named {};
    if (::flock(fd.Get(), LOCK_EX) == 0 && ::fstat(fd.Get(), &mine) == 0 &&
        ::stat(temp.c_str(), &named) == 0 && mine.st_ino == named.st_ino &&
        mine.st_dev == named.st_dev) {
      name = std::move(temp);
      return fd.Release();
    }
  }
  return -EEXIST;
}

std::string TAtomicWriter::TemporaryPrefix(const std::string& path) {
  return path + ".sv-tmp-";
}

TAtomicWriter::TAtomicWriter(const std::string& path) : path_(path) {
  RemoveUnheldFiles(DirectoryOf(path_), std::string(NamePart(TemporaryPrefix(path_))));
  // The kernel applies the process's mask to the mode of an unnamed file as to any other.
  fd_.Reset(::open(DirectoryOf(path_).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
  if (fd_.IsOpen() && ::flock(fd_.Get(), LOCK_EX) == 0) return;
  fd_.Reset();
  OpenNamed();
}

TAtomicWriter::~TAtomicWriter() {
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
  // An unnamed temporary vanishes with its descriptor.
}

void TAtomicWriter::OpenNamed() {
  const int fd = CreateHeldTemporary(DirectoryOf(path_),
                                     std::string(NamePart(TemporaryPrefix(path_))), 0666, temp_);
  if (fd < 0) Fail("Cannot create a temporary file for", path_, -fd);
  fd_.Reset(fd);
}

// Gives the unnamed temporary a name beside the final path, for the rename. The lock it holds
// keeps cleaners away from that name.
void TAtomicWriter::NameUnnamed() {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_.Get());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = FreshName(TemporaryPrefix(path_));
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temp_ = std::move(temp);
      return;
    }
    if (errno != EEXIST) break;
  }
  // No way to name it (no /proc): copy it into a named temporary.
  const TFd source = std::move(fd_);
  OpenNamed();
  struct stat st {};
  if (::fstat(source.Get(), &st) != 0) Fail("Cannot read back", path_, errno);
  std::vector<uint8_t> buffer(1 << 20);
  for (off_t at = 0; at < st.st_size;) {
    const ssize_t n = ::pread(source.Get(), buffer.data(), buffer.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail("Cannot read back", path_, n < 0 ? errno : EIO);
    WriteAt(uint64_t(at), std::span<const uint8_t>(buffer.data(), size_t(n)));
    at += n;
  }
  if (::fsync(fd_.Get()) != 0) Fail("Cannot flush", temp_, errno);
}

void TAtomicWriter::WriteAt(uint64_t offset, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pwrite(fd_.Get(), bytes.data() + done, bytes.size() - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail("Cannot write", path_, n < 0 ? errno : EIO);
    done += size_t(n);
  }
}

void TAtomicWriter::CopyFrom(const TFileReader& reader, uint64_t bytes) {
  std::vector<uint8_t> buffer(1 << 20);
  for (uint64_t at = 0; at < bytes;) {
    const size_t chunk = size_t(std::min<uint64_t>(buffer.size(), bytes - at));
    if (!reader.ReadAt(at, std::span<uint8_t>(buffer.data(), chunk)))
      Fail("Cannot read the old contents of", path_, EIO);
    WriteAt(at, std::span<const uint8_t>(buffer.data(), chunk));
    at += chunk;
  }
}

std::string TAtomicWriter::ReadablePath() const {
  return temp_.empty() ? "/proc/self/fd/" + std::to_string(fd_.Get()) : temp_;
}

void TAtomicWriter::Commit() {
  if (::fsync(fd_.Get()) != 0) Fail("Cannot flush", path_, errno);
  if (temp_.empty()) NameUnnamed();
  if (::rename(temp_.c_str(), path_.c_str()) != 0) Fail("Cannot replace", path_, errno);
  committed_ = true;
  if (!fd_.Close()) Fail("Cannot close", path_, errno);
  TFd dir(::open(DirectoryOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() >= 0) ::fsync(dir.Get());
}

}  // namespace sonvera::platform
