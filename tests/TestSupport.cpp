/*
 * Gives the tests scoped resources and process control: a temporary folder, a temporary
 * environment variable, a private or read-only file system, and child processes started with
 * posix_spawnp. RunProcess, RunTool and TChildProcess all start through Start and collect the exit
 * status through WaitExit; the first two wait at once, while a TChildProcess keeps its pid until
 * Wait or its destructor reaps it. An environment for a child is built as strings by
 * EnvironmentWith and turned into the null-terminated pointer array spawn needs by Pointers. Each
 * scoped class undoes its change in its destructor.
 */
#include "TestSupport.h"

#include <sys/stat.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/DosDateTime.h"

// The process environment as POSIX keeps it, read by EnvironmentWith and passed as it is by
// RunTool.
extern char** environ;

namespace sonvera::test {

// mkdtemp replaces the XXXXXX in place and creates the folder, so a name clash with another test
// process cannot happen.
TTempDir::TTempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "sonvera-test-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

// The error_code form keeps remove_all from throwing out of the destructor.
TTempDir::~TTempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

TScopedEnv::TScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
  // The old value is read before the change, so the destructor can put it back, or remove the
  // variable when there was none.
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

TScopedEnv::~TScopedEnv() {
  if (old_) {
    ::setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

// Throws when the stamp does not unpack, so a test never runs against a file with an unintended
// date.
void SetDosDate(const std::string& path, int32_t dosDate) {
  const std::optional<TDosFields> f = UnpackDosDateTime(dosDate);
  if (!f) throw std::runtime_error("not a DOS date");
  std::tm local{};
  local.tm_year = f->Year - 1900;
  local.tm_mon = f->Month - 1;
  local.tm_mday = f->Day;
  local.tm_hour = f->Hour;
  local.tm_min = f->Minute;
  local.tm_sec = f->Second;
  // -1 lets mktime decide whether daylight saving applied on that day, so the stamp is read as the
  // local wall-clock time.
  local.tm_isdst = -1;
  // Access and modification times get the same value; flags 0 makes a symbolic link's target get
  // the date.
  const timespec times[2] = {{std::mktime(&local), 0}, {std::mktime(&local), 0}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
    throw std::runtime_error("cannot set the date of " + path);
}

// The stream state is checked after the write, so both a failed open and a failed write throw.
void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened inserts no characters, so the result is an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

namespace {

// Starts the program with stdin from /dev/null and its output to the named files ("" keeps
// the test's own, "/dev/null" drops it); -1 when it could not start.
pid_t Start(const std::vector<std::string>& argv, char** envp, const std::string& out,
            const std::string& err) {
  // The pointers point into argv's strings and stay valid while argv lives; posix_spawnp needs the
  // null at the end.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!out.empty())
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!err.empty())
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The child never reads the test's stdin, so a tool that asks for input gets end-of-file instead
  // of hanging.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  // posix_spawnp looks the program up in PATH; any failure to start, such as an unknown program,
  // returns -1.
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Waits for the process to end: its exit code, -1 when a signal ended it, nullopt when it
// still ran after timeoutMs (it is killed then; a negative time-out waits for ever).
std::optional<int> WaitExit(pid_t pid, int timeoutMs) {
  // With a negative timeoutMs this deadline is never consulted.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  for (;;) {
    // A negative time-out blocks in waitpid; otherwise WNOHANG polls every 20 ms, about 150 polls
    // for 3000 ms.
    const pid_t done = ::waitpid(pid, &status, timeoutMs < 0 ? 0 : WNOHANG);
    if (done == pid) break;
    if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // -1 when the child did not exit normally, in practice when a signal ended it.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<int> Spawn(const std::vector<std::string>& argv, char** envp, int timeoutMs,
                         bool quiet) {
  const pid_t pid = Start(argv, envp, quiet ? "/dev/null" : "", quiet ? "/dev/null" : "");
  // A child that never started counts as -1, not nullopt, so callers can tell it apart from a
  // time-out.
  if (pid < 0) return -1;
  return WaitExit(pid, timeoutMs);
}

// The environment of this process changed by env, as "NAME=value" entries.
std::vector<std::string> EnvironmentWith(
    const std::vector<std::pair<std::string, std::string>>& env) {
  // A map keeps one entry per name and lists them sorted; entries without "=" are dropped.
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const size_t eq = entry.find('=');
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : env) {
    // An empty value removes the variable: {"DISPLAY", ""} unsets DISPLAY, so a variable cannot be
    // set to the empty string this way.
    if (value.empty()) {
      vars.erase(name);
    } else {
      vars[name] = value;
    }
  }
  std::vector<std::string> entries;
  for (const auto& [name, value] : vars) entries.push_back(name + "=" + value);
  return entries;
}

// The pointers point into entries' own buffers, so entries must outlive their use; spawn copies
// the environment into the child, so the array is needed only until Start returns.
std::vector<char*> Pointers(std::vector<std::string>& entries) {
  std::vector<char*> pointers;
  for (std::string& e : entries) pointers.push_back(e.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

// Polls every 2 ms.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    // One last check at the deadline, so a condition that became true during the final sleep still
    // counts.
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::optional<int> RunProcess(const std::vector<std::string>& argv,
                              const std::vector<std::pair<std::string, std::string>>& env,
                              int timeoutMs) {
  std::vector<std::string> entries = EnvironmentWith(env);
  // The temporary pointer array lives until the end of this full expression, through the whole
  // Spawn call.
  return Spawn(argv, Pointers(entries).data(), timeoutMs, false);
}

TChildProcess::TChildProcess(const std::vector<std::string>& argv,
                             const std::vector<std::pair<std::string, std::string>>& env,
                             const std::string& out, const std::string& err) {
  std::vector<std::string> entries = EnvironmentWith(env);
  // pid_ stays -1 when the start failed, which makes Started, Signal, Wait and the destructor do
  // nothing.
  pid_ = Start(argv, Pointers(entries).data(), out, err);
}

// Kills and reaps a child that was never waited on, so none outlives the test.
TChildProcess::~TChildProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void TChildProcess::Signal(int signal) {
  if (pid_ > 0) ::kill(pid_, signal);
}

std::optional<int> TChildProcess::Wait(int timeoutMs) {
  if (pid_ <= 0) return -1;
  const auto rc = WaitExit(pid_, timeoutMs);
  // Cleared because the child is reaped either way; killing the stored pid later could hit an
  // unrelated process that reused it.
  pid_ = -1;  // ended, or killed on the time-out
  return rc;
}

bool RunTool(const std::vector<std::string>& argv) {
  // No time-out and no output; a tool that fails to start returns -1 and so gives false.
  const auto rc = Spawn(argv, environ, -1, true);
  return rc && *rc == 0;
}

long PeakMemoryKb() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return 0;
}

// why is set on every path: the reason on failure, empty on success, and only a root check
// precedes any work.
std::unique_ptr<TScopedMount> TScopedMount::Mount(TKind kind, size_t bytes, std::string& why) {
  if (::geteuid() != 0) {
    why = "mounting a test file system needs root";
    return nullptr;
  }
  std::unique_ptr<TScopedMount> mount(new TScopedMount);
  char holder[] = "/tmp/sonvera-mount-XXXXXX";
  if (::mkdtemp(holder) == nullptr) {
    why = "cannot make a mount point";
    return nullptr;
  }
  mount->holder_ = holder;
  // The file system is mounted on a subfolder, so the holder can keep the image beside it.
  mount->path_ = mount->holder_ + "/fs";
  std::filesystem::create_directory(mount->path_);
  bool mounted = false;
  if (kind == TKind::Tmpfs) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    mounted = ::mount("tmpfs", mount->path_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    why = mounted ? "" : std::string("cannot mount a tmpfs: ") + std::strerror(errno);
  } else {
    const std::string image = mount->holder_ + "/image";
    // An empty image, then truncate sets its size without writing data; -F lets mkfs work on a
    // plain file, and -m 0 reserves no blocks for root.
    std::ofstream(image).close();
    mounted = ::truncate(image.c_str(), off_t(bytes)) == 0 &&
              RunTool({"mkfs.ext4", "-q", "-F", "-m", "0", image}) &&
              RunTool({"mount", "-o", "loop", image, mount->path_});
    why = mounted ? "" : "cannot loop-mount an ext4 image (no loop device?)";
  }
  // Clearing holder_ keeps the destructor from removing the already removed folder again.
  if (!mounted) {
    std::filesystem::remove_all(mount->holder_);
    mount->holder_.clear();
    return nullptr;
  }
  return mount;
}

std::unique_ptr<TScopedMount> TScopedMount::ReadOnly(const std::string& folder, std::string& why) {
  if (::geteuid() != 0) {
    why = "a read-only bind mount needs root";
    return nullptr;
  }
  std::unique_ptr<TScopedMount> mount(new TScopedMount);
  mount->path_ = folder;
  // The folder belongs to the caller, so the destructor only unmounts it and leaves its contents
  // in place.
  mount->removeFolder_ = false;
  if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    why = std::string("cannot bind-mount: ") + std::strerror(errno);
    return nullptr;
  }
  // The bind mount itself does not take MS_RDONLY; read-only needs this second remount, and on
  // failure the first mount is detached again.
  if (::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    why = std::string("cannot make a bind mount read-only: ") + std::strerror(errno);
    ::umount2(folder.c_str(), MNT_DETACH);
    return nullptr;
  }
  return mount;
}

// MNT_DETACH unmounts lazily, so files still open in the test do not make the unmount fail.
TScopedMount::~TScopedMount() {
  if (path_.empty()) return;
  ::umount2(path_.c_str(), MNT_DETACH);
  if (removeFolder_ && !holder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(holder_, ec);
  }
}

uint64_t TScopedMount::Free() const {
  struct statvfs st {};
  if (::statvfs(path_.c_str(), &st) != 0) return 0;
  // f_bavail counts only the blocks a non-root user may still take, times the block size; 0 when
  // statvfs fails.
  return uint64_t(st.f_bavail) * st.f_frsize;
}

// O_APPEND makes each write extend the filler.
void TScopedMount::FillLeaving(uint64_t leave, const std::string& fillerName) const {
  const std::string filler = path_ + "/" + fillerName;
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + filler);
  const std::vector<char> block(size_t(1) << 20, 'f');
  // Halving the distance: a file system's own bookkeeping takes some space too.
  while (Free() > leave + 4096) {
    const size_t chunk = size_t(std::clamp<uint64_t>((Free() - leave) / 2, 4096, block.size()));
    // A failed or empty write means the file system is full, so the loop ends early instead of
    // retrying.
    if (::write(fd, block.data(), chunk) <= 0) break;
    ::fsync(fd);
  }
  ::close(fd);
}

// directory_iterator lists hidden entries but never "." or ".."; a missing folder throws.
std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace sonvera::test
