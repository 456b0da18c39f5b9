#pragma once

#include "fingerprint/TOffsetPrints.h"
#include "store/TSideFile.h"

namespace sonvera {

// The offset prints of a fingerprint cache (the tolerant match): "<cache>.ofs", a side file
// whose values are the offset prints' 405-byte stored form.
using TOffsetFile = TSideFile<TOffsetPrints>;

}  // namespace sonvera
