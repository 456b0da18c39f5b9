#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include "base/ThreadSafety.h"

namespace sonvera {

enum class TLogMessageMode : uint8_t { lmmSimple, lmmFullTimeInfo };

// A plain-text line writer. Setting FileName creates or empties the file; every line goes to
// the operating system at once (no buffering across lines), one line at a time under a lock,
// so lines from many threads never interleave and an abrupt end loses nothing written.
// A file that cannot be created leaves the log closed and every write is silently dropped.
class TLog {
 public:
  TLog() = default;
  ~TLog();
  TLog(const TLog&) = delete;
  TLog& operator=(const TLog&) = delete;

  std::string FileName() const EXCLUDES(lock_);
  // A different name closes the current file and opens (empties) the new one; the same name
  // does nothing.
  void SetFileName(const std::string& fileName);
  TLogMessageMode MessageMode() const { return mode_; }
  void SetMessageMode(TLogMessageMode mode) { mode_ = mode; }
  bool IsOpen() const EXCLUDES(lock_);
  // Whether LogLine writes to this log; its owner sets it (from the setting "EnableLog").
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled) { enabled_ = enabled; }

  // level 0..4: none, "Information", "Warning", "Error", "FATAL ERROR".
  void Write(int level, std::string_view text);
  void WriteRaw(std::string_view line);
  void Log(std::string_view text) { Write(0, text); }

  // The line Write composes for the given level in the current mode.
  std::string Compose(int level, std::string_view text) const;

 private:
  struct TFileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  mutable TMutex lock_;
  std::unique_ptr<std::FILE, TFileCloser> file_ GUARDED_BY(lock_);
  std::string fileName_ GUARDED_BY(lock_);
  TLogMessageMode mode_ = TLogMessageMode::lmmFullTimeInfo;
  std::atomic<bool> enabled_{false};
};

// The event log of the current run (null when none), set by the run that owns it.
namespace program {
inline std::atomic<TLog*> Log{nullptr};
}  // namespace program

// The log of one scan or batch run, "Sonvera_Log.txt" in the user's documents folder, when the
// setting "EnableLog" asks for it: published program-wide for the run, withdrawn at End (or
// when it goes), the reference before the object.
class TRunLog {
 public:
  explicit TRunLog(bool enabled);
  ~TRunLog() { End(); }
  TRunLog(const TRunLog&) = delete;
  TRunLog& operator=(const TRunLog&) = delete;
  void End();

 private:
  std::unique_ptr<TLog> log_;
};

// The program-wide log-line operation: writes the text to the current run's log when one exists
// and is enabled; otherwise does nothing.
void LogLine(std::string_view text);

// Describes the machine for the log: application folder, operating system, processor and
// memory, each line ended by CR LF.
std::string SystemDescription();

}  // namespace sonvera
