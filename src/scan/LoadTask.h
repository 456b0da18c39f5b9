#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "store/TDImage.h"

namespace sonvera {

class TDFinder;

// The work item of one load task: the record of the file to fingerprint.
struct TResampler {
  TResampler(const std::string& fullPath, uint32_t contentHash);
  std::unique_ptr<TDImage> Record;
};

// Decodes the first 30 seconds of sound of the work item's file to 8000 Hz mono, fingerprints
// it, stores it in the open cache when useCache is set, and appends the record to the finder's
// file list. Files that cannot be opened, are shorter than 30 s, or hold less than 30 s of sound
// after their leading silence are left out (and logged where the event log says so). Runs on a
// worker thread; never throws.
void LoadTask(TResampler& work, TDFinder& finder, bool useCache);

}  // namespace sonvera
