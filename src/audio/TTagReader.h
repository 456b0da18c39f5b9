#pragma once

#include <string>

namespace sonvera::audio {

// Title, artist and album tags of a file (empty when absent or unreadable), read through
// TagLib's property map ("TITLE", "ARTIST", "ALBUM").
class TTagReader {
 public:
  struct TTags {
    std::string Title, Artist, Album;
  };
  TTags Read(const std::string& path) const;
};

}  // namespace sonvera::audio
