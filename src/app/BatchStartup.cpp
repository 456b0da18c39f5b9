#include "app/BatchStartup.h"

#include <memory>

#include "app/CommandLine.h"
#include "base/ProgramValues.h"
#include "persist/TSettings.h"
#include "platform/KnownFolders.h"
#include "scan/BatchCompare.h"
#include "scan/TDFinder.h"
#include "shell/TLog.h"

namespace sonvera {
namespace {

// The run's settings, and its log (when "EnableLog" is on) published program-wide and withdrawn
// again at the end, the reference before the object.
class TBatchRun {
 public:
  TBatchRun() : settings_(std::make_unique<TSettings>()) {
    if (settings_->EnableLog) {
      log_ = std::make_unique<TLog>();
      log_->SetMessageMode(TLogMessageMode::lmmSimple);
      log_->SetFileName(platform::DocumentsFolder() + "Sonvera_Log.txt");
      log_->SetEnabled(true);
      program::Log = log_.get();
    }
  }
  ~TBatchRun() {
    program::Log = nullptr;
    log_.reset();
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
      TDFinder finder;
      finder.SourceListFile = options.SourceListFile;
      finder.TargetListFile = options.TargetListFile;
      finder.ResultFile = options.ResultFile;
      finder.PFlag = options.PFlag;
      try {
        BatchCompare(finder, run.Settings(), options.CachePath);
      } catch (const std::exception& e) {
        LogLine(std::string("*** Error: ") + e.what());  // the exit code stays 0
      } catch (...) {
      }
    }
  }
  program::BatchMode = true;
  return exitCode;
}

}  // namespace sonvera
