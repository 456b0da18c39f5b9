#pragma once

#include "fingerprint/TQuality.h"
#include "store/TSideFile.h"

namespace sonvera {

// The true quality of a fingerprint cache's files: "<cache>.qal", a side file whose values are
// TQuality's 8-byte stored form.
using TQualityFile = TSideFile<TQuality>;

}  // namespace sonvera
