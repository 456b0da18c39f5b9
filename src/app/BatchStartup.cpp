#include "app/BatchStartup.h"

#include <cstdio>
#include <memory>

#include "app/CommandLine.h"
#include "base/ProgramValues.h"
#include "batch/BatchCompare.h"
#include "eventlog/TLog.h"
#include "persist/TSettings.h"
#include "platform/KnownFolders.h"
#include "results/TDFinder.h"

namespace sonvera {
namespace {

// The run's settings, and its log (when "EnableLog" is on) published program-wide and withdrawn
// again at the end, the reference before the object.
class TBatchRun {
 public:
  TBatchRun()
      : settings_(std::make_unique<TSettings>()),
        log_(std::make_unique<TRunLog>(settings_->EnableLog)) {}
  ~TBatchRun() {
    log_.reset();
    settings_.reset();
  }
  TBatchRun(const TBatchRun&) = delete;
  TBatchRun& operator=(const TBatchRun&) = delete;

  TSettings& Settings() { return *settings_; }

 private:
  std::unique_ptr<TSettings> settings_;
  std::unique_ptr<TRunLog> log_;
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
      // The options were complete, but the run itself can fail: a run that wrote no result or
      // could not keep its cache must not look like one that did.
      const auto failed = [&](const std::string& why) {
        LogLine("*** Error: " + why);
        std::fprintf(stderr, "Error: %s\n", why.c_str());
        exitCode = kBatchRunFailed;
      };
      try {
        BatchCompare(finder, run.Settings(), options.CachePath);
      } catch (const std::exception& e) {
        failed(e.what());
      } catch (...) {
        failed("The comparison failed for an unknown reason.");
      }
    }
  }
  program::BatchMode = true;
  return exitCode;
}

}  // namespace sonvera
