#include "audio/TTagReader.h"

#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

#include "platform/Files.h"

namespace sonvera::audio {

TTagReader::TTags TTagReader::Read(const std::string& path) const {
  TTags tags;
  if (!platform::IsRegularFile(path)) return tags;  // a FIFO or device would block or never end
  const TagLib::FileRef file(path.c_str(), false);
  if (file.isNull() || file.file() == nullptr) return tags;
  const TagLib::PropertyMap map = file.file()->properties();
  const auto first = [&](const char* name) {
    const auto it = map.find(name);
    return it == map.end() || it->second.isEmpty() ? std::string()
                                                   : it->second.front().to8Bit(true);
  };
  tags.Title = first("TITLE");
  tags.Artist = first("ARTIST");
  tags.Album = first("ALBUM");
  return tags;
}

}  // namespace sonvera::audio
