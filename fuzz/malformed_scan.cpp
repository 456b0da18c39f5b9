// A whole scan over a folder of malformed audio files, built with AddressSanitizer and UBSan:
// every method must run to its end, skip every bad file, and still group the good pair.
#include <cstdio>
#include <filesystem>

#include "AudioFixtures.h"
#include "TestSupport.h"
#include "audio/TAudioStream.h"
#include "base/ProgramValues.h"
#include "batch/BatchCompare.h"
#include "engine/TDFinderThread.h"
#include "engine/TFolderWalker.h"
#include "persist/TSettings.h"
#include "platform/Registry.h"
#include "results/TDFinder.h"

int main() {
  using namespace sonvera;
  audio::InitAudioLibrary();
  test::TTempDir dir;
  const std::string folder = test::MakeMalformedTree(dir.Path());
  platform::TRegistry registry(dir / "user.reg");
  TSettings settings(registry);
  settings.CacheFolder = dir / "caches/";
  int failures = 0;
  for (int method = 0; method <= 5; ++method) {
    settings.FindMode = uint8_t(method);
    TDFinder finder;
    finder.FolderList = {{folder, 0}};
    TFolderWalker find;
    settings.FillExtensionMasks(find.Filters);
    IScanReports reports;
    TPauseGate gate;
    TDFinderThread(finder, settings, find, method == 0 ? "Default" : "", reports, gate).Execute();
    // Only the audio comparison sees good.wav and good.mp3 as one recording.
    const bool grouped =
        method != 0 || (finder.Groups().size() == 1 && finder.Groups()[0]->size() == 2);
    if (finder.Phase != 3 || !grouped) {
      std::fprintf(stderr, "method %d: phase %d, %zu groups\n", method, finder.Phase.load(),
                   finder.Groups().size());
      ++failures;
    }
  }
  // A batch list of relative names that FFmpeg would read as URLs ("pipe:" would wait on the
  // standard input), text named after a recording beside it, and a recording named twice.
  {
    const std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    test::WriteFile(dir / "sources.txt",
                    "good.wav\n./good.wav\nconcat:good.wav\npipe:x.mp3\nhttp:h.mp3\n"
                    "subfile,,start,0,end,0,,:s.mp3\ncache:c.mp3\n");
    TDFinder finder;
    finder.SourceListFile = dir / "sources.txt";
    finder.ResultFile = dir / "result.txt";
    BatchCompare(finder, settings, dir / "batch/cache.db");
    std::filesystem::current_path(home);
    const std::string result = test::ReadFile(dir / "result.txt");
    if (!result.empty()) {
      std::fprintf(stderr, "batch of URL-like names grouped:\n%s", result.c_str());
      ++failures;
    }
  }
  std::printf("malformed scan: %s\n", failures == 0 ? "all methods completed" : "FAILED");
  return failures == 0 ? 0 : 1;
}
