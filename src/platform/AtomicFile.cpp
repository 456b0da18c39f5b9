#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace sonvera::platform {
namespace {

class TFd {
 public:
  explicit TFd(int fd) : fd_(fd) {}
  ~TFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string Folder(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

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

namespace {

// Reads the file into a buffer sized from its length first, so large files are read once,
// straight into place.
template <class Buffer>
bool ReadInto(const std::string& path, Buffer& content) {
  TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return false;
  struct stat st {};
  // One byte more than the file's length, so reaching the end needs no growth.
  const bool sized = ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
  content.resize(sized ? size_t(st.st_size) + 1 : 65536);
  size_t used = 0;
  for (;;) {
    if (used == content.size()) content.resize(content.size() * 2);
    const ssize_t n = ::read(fd.get(), content.data() + used, content.size() - used);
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

TFileReader::TFileReader(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return;
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  size_ = uint64_t(st.st_size);
}

TFileReader::~TFileReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool TFileReader::ReadAt(uint64_t offset, std::span<uint8_t> out) const {
  if (fd_ < 0 || offset > size_ || size_ - offset < out.size()) return false;
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

TAtomicWriter::TAtomicWriter(const std::string& path) : path_(path), temp_(path + ".XXXXXX") {
  fd_ = ::mkstemp(temp_.data());
  if (fd_ < 0) Fail("Cannot create a temporary file for", path_, errno);
}

TAtomicWriter::~TAtomicWriter() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(temp_.c_str());
}

void TAtomicWriter::WriteAt(uint64_t offset, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail("Cannot write", temp_, n < 0 ? errno : EIO);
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

void TAtomicWriter::Commit() {
  if (::fsync(fd_) != 0) Fail("Cannot flush", temp_, errno);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd_, 0666 & ~mask);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) Fail("Cannot close", temp_, errno);
  if (::rename(temp_.c_str(), path_.c_str()) != 0) Fail("Cannot replace", path_, errno);
  committed_ = true;
  TFd dir(::open(Folder(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

}  // namespace sonvera::platform
