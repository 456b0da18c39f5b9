#pragma once

#include <chrono>
#include <functional>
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
std::string ReadFile(const std::string& path);

// Runs a program with the current environment changed by env (an empty value removes the
// variable). Returns its exit code, or nullopt when it still runs after timeoutMs (it is
// killed then). -1 when it could not start or was ended by a signal.
std::optional<int> RunProcess(const std::vector<std::string>& argv,
                              const std::vector<std::pair<std::string, std::string>>& env,
                              int timeoutMs);

// Waits until the condition holds, checking it every few milliseconds, at most `timeout`;
// answers the condition. For events that give no signal of their own.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Runs a command line tool quietly; true when it exits with 0.
// The process's peak resident memory so far (VmHWM), in KB; 0 when unknown.
long PeakMemoryKb();

bool RunTool(const std::vector<std::string>& argv);

}  // namespace sonvera::test
