// Start-up: fixes the program-wide values, holds the instance marker, initialises the audio
// layer and chooses the run mode. More than one argument runs the batch comparison without
// touching the window toolkit; otherwise the main window runs.

#include <cstdio>
#include <string>
#include <vector>

#include "app/BatchStartup.h"
#include "app/CommandLine.h"
#include "app/WindowMode.h"
#include "audio/TAudioStream.h"
#include "base/ProgramValues.h"
#include "platform/InstanceLock.h"

namespace {

constexpr const char* kAudioInitError =
    "The audio service is not running or there is no audio device configured on your system. "
    "Please fix the problem and restart the tool.";

}  // namespace

int main(int argc, char** argv) {
  sonvera::AppTitle();  // fixes the program-wide values
  const sonvera::platform::TInstanceLock instance;
  const bool batch = argc - 1 > 1;

  if (!sonvera::audio::InitAudioLibrary()) {
    if (batch) {
      std::fprintf(stderr, "Error: %s\n", kAudioInitError);  // no window in batch mode
    } else {
      sonvera::app::ShowStartupError(argc, argv, kAudioInitError);
    }
    return 0;
  }

  sonvera::program::BatchMode = false;
  if (batch) {
    const std::vector<std::string> all(argv, argv + argc);
    const std::vector<std::string> args(all.begin() + 1, all.end());
    return sonvera::RunBatchMode(args, sonvera::CommandLineText(all));
  }
  return sonvera::app::RunWindowMode(argc, argv);
}
