// Scans folders as the window does and writes the result as a project file, for the screenshot
// script and for trying the window on real results without clicking through a scan.
// Usage: scan_to_project OUT.svpf [--folders-only | --auto-check] FOLDER...
// --auto-check marks the files to delete by the auto-check rules of the settings, as the window
// does after a scan.
#include <cstdio>
#include <cstring>
#include <string>

#include "audio/TAudioStream.h"
#include "base/DosDateTime.h"
#include "base/PathParts.h"
#include "engine/IScanReports.h"
#include "engine/TDFinderThread.h"
#include "engine/TFolderWalker.h"
#include "engine/TPauseGate.h"
#include "persist/TSettings.h"
#include "results/AutoCheck.h"
#include "results/TDFinder.h"
#include "results/TProject.h"
#include "session/ScanFlow.h"

int main(int argc, char** argv) {
  using namespace sonvera;
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUT.svpf [--folders-only | --auto-check] FOLDER...\n", argv[0]);
    return 2;
  }
  const std::string out = argv[1];
  int first = 2;
  const bool foldersOnly = std::strcmp(argv[2], "--folders-only") == 0;
  const bool autoCheck = std::strcmp(argv[2], "--auto-check") == 0;
  if (foldersOnly || autoCheck) ++first;
  if (!audio::InitAudioLibrary()) {
    std::fprintf(stderr, "the audio library cannot be initialised\n");
    return 1;
  }
  TSettings settings;
  TDFinder finder;
  for (int i = first; i < argc; ++i) finder.FolderList.push_back({WithTrailingSlash(argv[i]), 0});
  if (!foldersOnly) {
    TFolderWalker find;
    settings.FillExtensionMasks(find.Filters);
    IScanReports reports;
    TPauseGate gate;
    Scan(finder, settings, find, "", reports, gate);
    if (!autoCheck)  // the project as the scan left it, nothing checked
      for (const auto& record : finder.Files()) record->CheckState = 0;
  }
  TProject project;
  try {
    project.SaveAs(out, finder);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::printf("%zu groups written to %s\n", finder.Groups().size(), out.c_str());
  return 0;
}
