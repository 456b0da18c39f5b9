#pragma once

#include <cstdint>

namespace sonvera {

// The compare method of a scan, as the setting "FindMode" stores it.
enum TCompareMethod : uint8_t {
  cmAudio = 0,      // "Audio Compare": fingerprints
  cmIdentical = 1,  // "100% Identical Files"
  cmFileSize = 2,   // "File Size (equal file sizes)"
  cmTitle = 3,      // "ID3 Title"
  cmArtist = 4,     // "ID3 Artist"
  cmAlbum = 5,      // "ID3 Album"
};

}  // namespace sonvera
