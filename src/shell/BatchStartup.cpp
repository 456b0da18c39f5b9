#include "shell/BatchStartup.h"

#include <memory>

#include "persist/TSettings.h"
#include "platform/KnownFolders.h"
#include "shell/CommandLine.h"
#include "shell/ProgramValues.h"
#include "shell/TLog.h"

namespace sonvera {
namespace {

// Publishes the run's settings and log program-wide and withdraws them again at the end, the
// reference before the object.
class TBatchRun {
 public:
  TBatchRun() : settings_(std::make_unique<TSettings>()) {
    program::Settings = settings_.get();
    if (settings_->EnableLog) {
      log_ = std::make_unique<TLog>();
      log_->SetMessageMode(TLogMessageMode::lmmSimple);
      log_->SetFileName(platform::DocumentsFolder() + "Sonvera_Log.txt");
      program::Log = log_.get();
    }
  }
  ~TBatchRun() {
    program::Log = nullptr;
    log_.reset();
    program::Settings = nullptr;
    settings_.reset();
  }
  TBatchRun(const TBatchRun&) = delete;
  TBatchRun& operator=(const TBatchRun&) = delete;

  TSettings& Settings() { return *settings_; }

 private:
  std::unique_ptr<TSettings> settings_;
  std::unique_ptr<TLog> log_;
};

}  // namespace

int RunBatchMode(std::span<const std::string> args, const std::string& commandLine) {
  int exitCode = 0;
  {
    TBatchRun run;
    LogLine("Command line: " + commandLine);
    const TBatchOptions options = ParseBatchOptions(args);
    run.Settings().Similarity = options.Similarity;
    exitCode = options.ExitCode;
    if (exitCode == 0) {
      program::BatchMode = true;
      program::BatchCachePath = options.CachePath;
      // The comparison of the listed files runs here once the scan engine exists (its
      // failures go to the log and leave the exit code at 0); until then a run whose options
      // pass ends after parsing.
    }
  }
  program::BatchMode = true;
  return exitCode;
}

}  // namespace sonvera
