/*
 * Implements the line log and the run log that publishes it program-wide. SetFileName opens the
 * file under the lock, Compose builds the line outside it, and WriteRaw appends and flushes under
 * the lock. TRunLog sets its log up completely before publishing the pointer that LogLine loads.
 */
#include "eventlog/TLog.h"

#include <cmath>
#include <ctime>

#include "base/ProgramValues.h"
#include "platform/KnownFolders.h"
#include "platform/SystemInfo.h"

namespace sonvera {

TLog::~TLog() = default;

std::string TLog::FileName() const {
  TMutexLock guard(lock_);
  return fileName_;
}

bool TLog::IsOpen() const {
  TMutexLock guard(lock_);
  return file_ != nullptr;
}

void TLog::SetFileName(const std::string& fileName) {
  TMutexLock guard(lock_);
  // Returning early on the same name keeps the open file from being reopened, which would empty
  // it.
  if (fileName == fileName_) return;
  file_.reset();
  fileName_ = fileName;
  // If fopen fails, file_ stays null, so IsOpen is false and WriteRaw drops every line. The
  // trailing "e" asks glibc for close-on-exec.
  if (!fileName_.empty()) file_.reset(std::fopen(fileName_.c_str(), "wbe"));
}

std::string TLog::Compose(int level, std::string_view text) const {
  if (mode_ == TLogMessageMode::lmmSimple) return std::string(text);
  static constexpr const char* kWords[] = {"", "Information", "Warning", "Error", "FATAL ERROR"};
  // Levels outside 0..4 get an empty word, as level 0 does.
  const char* word = level >= 0 && level <= 4 ? kWords[level] : "";
  char stamp[128] = "";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // If localtime_r fails, the stamp stays empty and the line starts with "[] ".
  if (::localtime_r(&now, &local) != nullptr) std::strftime(stamp, sizeof stamp, "%x %X", &local);
  std::string line = "[";
  line += stamp;
  line += "] ";
  line += word;
  line += " : ";
  line += text;
  return line;
}

void TLog::Write(int level, std::string_view text) {
  WriteRaw(Compose(level, text));
}

void TLog::WriteRaw(std::string_view line) {
  TMutexLock guard(lock_);
  if (!file_) return;
  std::fwrite(line.data(), 1, line.size(), file_.get());
  // Each line ends in CR LF and is flushed before the lock is released.
  std::fwrite("\r\n", 1, 2, file_.get());
  std::fflush(file_.get());
}

void LogLine(std::string_view text) {
  TLog* log = program::Log.load();
  if (log != nullptr && log->Enabled()) log->Log(text);
}

std::string SystemDescription() {
  const platform::TSystemInfo info = platform::ReadSystemInfo();
  std::string text = "Application Directory: " + platform::ExecutableFolder() + "\r\n";
  text += info.OsName + "\r\n";
  text += info.ProcessorName + ", " + std::to_string(info.ProcessorMhz) + "Mhz\r\n";
  // Installed memory in MiB: total / 1048576 + 1, rounded half to even.
  const double mib = std::nearbyint(double(info.TotalMemory) / 1048576.0 + 1.0);
  // For example, 8589934592 bytes gives 8192 + 1, so it prints 8193 MB.
  text += std::to_string(static_cast<long long>(mib)) + " MB of RAM\r\n";
  text += std::to_string(info.MemoryLoad) + "% memory in use\r\n";
  return text;
}

TRunLog::TRunLog(bool enabled) {
  if (!enabled) return;
  log_ = std::make_unique<TLog>();
  log_->SetMessageMode(TLogMessageMode::lmmSimple);
  log_->SetFileName(platform::DocumentsFolder() + "Sonvera_Log.txt");
  log_->SetEnabled(true);
  program::Log = log_.get();
}

void TRunLog::End() {
  if (!log_) return;
  // The pointer is cleared before the log is destroyed, so a later LogLine finds null and writes
  // nothing.
  program::Log = nullptr;
  log_.reset();
}

}  // namespace sonvera
