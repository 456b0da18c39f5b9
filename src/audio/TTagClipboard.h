#pragma once

#include <map>
#include <string>

#include "audio/TTagReader.h"

namespace sonvera::audio {

// Tags carried from one file to another: "Copy Tags" keeps a file's tags, "Paste Tags" gives
// them back, by name in ascending order. A name seen twice keeps its first value.
class TTagClipboard {
 public:
  void Copy(const TTagReader::TTagList& tags);
  TTagReader::TTagList Paste() const;
  bool Empty() const { return tags_.empty(); }

 private:
  std::map<std::string, std::string> tags_;
};

}  // namespace sonvera::audio
