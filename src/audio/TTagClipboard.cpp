/*
 * Copy fills a name-keyed map, so Paste returns the tags sorted by name, with duplicates dropped.
 */
#include "audio/TTagClipboard.h"

namespace sonvera::audio {

void TTagClipboard::Copy(const TTagReader::TTagList& tags) {
  tags_.clear();
  for (const auto& [name, value] : tags) tags_.emplace(name, value);  // the first one stays
}

TTagReader::TTagList TTagClipboard::Paste() const {
  return {tags_.begin(), tags_.end()};
}

}  // namespace sonvera::audio
