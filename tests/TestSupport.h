#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sonvera::test {

// A fresh folder below the temporary folder, removed with everything in it at the end.
class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Sets (or with nullopt removes) an environment variable and restores it at the end.
class TScopedEnv {
 public:
  TScopedEnv(std::string name, const std::optional<std::string>& value);
  ~TScopedEnv();
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

void WriteFile(const std::string& path, const std::string& content);
// Gives the file the modification time of a DOS stamp (local time), so that it is the file a
// record with that stamp describes.
void SetDosDate(const std::string& path, int32_t dosDate);
std::string ReadFile(const std::string& path);

// Runs a program with the current environment changed by env (an empty value removes the
// variable). Returns its exit code, or nullopt when it still runs after timeoutMs (it is
// killed then). -1 when it could not start or was ended by a signal.
std::optional<int> RunProcess(const std::vector<std::string>& argv,
                              const std::vector<std::pair<std::string, std::string>>& env,
                              int timeoutMs);

// A program running beside the test, its output in files: for tests that act on it while it
// runs. Killed at the end when still running.
class TChildProcess {
 public:
  TChildProcess(const std::vector<std::string>& argv,
                const std::vector<std::pair<std::string, std::string>>& env, const std::string& out,
                const std::string& err);
  ~TChildProcess();
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;
  bool Started() const { return pid_ > 0; }
  void Signal(int signal);
  // As RunProcess answers.
  std::optional<int> Wait(int timeoutMs);

 private:
  pid_t pid_ = -1;
};

// Waits until the condition holds, checking it every few milliseconds, at most `timeout`;
// answers the condition. For events that give no signal of their own.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Runs a command line tool quietly; true when it exits with 0.
// The process's peak resident memory so far (VmHWM), in KB; 0 when unknown.
long PeakMemoryKb();

bool RunTool(const std::vector<std::string>& argv);

// A small file system of its own, mounted for one test at a fresh folder and unmounted (lazily,
// so nothing blocks) at the end: a tmpfs, or ext4 in a loop-mounted image. Only root may mount:
// Mount answers nullptr elsewhere, with the reason in why, and the test skips with it.
class TScopedMount {
 public:
  enum class TKind { Tmpfs, Ext4 };
  static std::unique_ptr<TScopedMount> Mount(TKind kind, size_t bytes, std::string& why);
  // The folder made read-only through a bind mount over itself.
  static std::unique_ptr<TScopedMount> ReadOnly(const std::string& folder, std::string& why);
  ~TScopedMount();
  TScopedMount(const TScopedMount&) = delete;
  TScopedMount& operator=(const TScopedMount&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // The bytes the calling user may still write.
  uint64_t Free() const;
  // Fills the file system with a file of its own until about `leave` bytes remain free.
  void FillLeaving(uint64_t leave, const std::string& fillerName = "filler") const;

 private:
  TScopedMount() = default;
  std::string path_;
  std::string holder_;  // the folder made for the mount point and the image, removed at the end
  bool removeFolder_ = true;
};

// The names in a folder (not below it), hidden ones included, sorted.
std::vector<std::string> NamesIn(const std::string& folder);

}  // namespace sonvera::test
