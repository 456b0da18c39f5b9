#pragma once

#include <functional>
#include <string>

#include "fingerprint/TQuality.h"
#include "fingerprint/TSpectrogram.h"

namespace sonvera::audio {

// What a file's first 30 s of sound hold, measured outside a scan (for a file cached before
// its quality was measured, and for the preview's picture).
struct TFileSound {
  TQuality Quality;
  TSpectrogram Spectrogram;  // only when asked for
  std::string Error;         // why the file could not be decoded; "" when it could
};

// Decodes the file at its own rate until its quality (and, with withPicture, its spectrogram)
// is complete, or the file ends, or stopped() answers true (asked between frames). Never
// throws.
TFileSound MeasureFile(
    const std::string& path, bool withPicture,
    const std::function<bool()>& stopped = [] { return false; });

}  // namespace sonvera::audio
