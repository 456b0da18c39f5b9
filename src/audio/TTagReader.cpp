#include "audio/TTagReader.h"

#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "base/PathParts.h"
#include "base/TextCodec.h"
#include "platform/Files.h"

namespace sonvera::audio {
namespace {

struct TNamePair {
  const char* Key;
  const char* Display;
};
constexpr TNamePair kNames[] = {{"ARTIST", "Artist"},  {"ALBUM", "Album"}, {"DATE", "Year"},
                                {"GENRE", "Genre"},    {"TITLE", "Title"}, {"TRACKNUMBER", "Track"},
                                {"COMMENT", "Comment"}};

TagLib::String Text(const std::string& utf8) {
  return TagLib::String(utf8, TagLib::String::UTF8);
}

}  // namespace

std::string TTagReader::DisplayName(const std::string& key) {
  for (const TNamePair& n : kNames)
    if (key == n.Key) return n.Display;
  std::string name = AsciiLower(key);
  if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = char(name[0] - 'a' + 'A');
  return name;
}

std::string TTagReader::KeyOf(const std::string& displayName) {
  for (const TNamePair& n : kNames)
    if (EqualsIgnoreCase(displayName, n.Display)) return n.Key;
  std::string key = displayName;
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return key;
}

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

TTagReader::TTagList TTagReader::ReadAll(const std::string& path) const {
  TTagList tags;
  if (!platform::IsRegularFile(path)) return tags;
  const TagLib::FileRef file(path.c_str(), false);
  if (file.isNull() || file.file() == nullptr) return tags;
  for (const auto& [key, values] : file.file()->properties())
    for (const TagLib::String& value : values)
      tags.emplace_back(DisplayName(key.to8Bit(true)), value.to8Bit(true));
  return tags;
}

void TTagReader::Write(const std::string& path, const TTagList& tags) const {
  if (!platform::IsRegularFile(path)) throw std::runtime_error("The file no longer exists.");
  if (access(path.c_str(), W_OK) != 0) throw std::runtime_error("The file is read-only.");
  namespace fs = std::filesystem;
  // The copy that takes the tags, beside the file so that it can replace it at once.
  const std::string copy =
      std::string(FolderPart(path)) + ".sv-tags-" + std::string(NamePart(path));
  std::error_code ec;
  fs::remove(copy, ec);
  if (!fs::copy_file(path, copy, ec))
    throw std::runtime_error("The file could not be copied: " + ec.message() + ".");
  const auto discard = [&] { fs::remove(copy, ec); };
  {
    TagLib::FileRef file(copy.c_str(), false);
    if (file.isNull() || file.file() == nullptr) {
      discard();
      throw std::runtime_error("This file format cannot hold tags.");
    }
    TagLib::PropertyMap map;
    for (const auto& [name, value] : tags) {
      if (name.empty()) continue;
      map[Text(KeyOf(name))].append(Text(value));
    }
    const TagLib::PropertyMap refused = file.file()->setProperties(map);
    if (!file.file()->save()) {
      discard();
      throw std::runtime_error("The tags could not be written into this file.");
    }
    if (!refused.isEmpty()) {
      discard();
      throw std::runtime_error("This file format cannot hold the tag \"" +
                               DisplayName(refused.begin()->first.to8Bit(true)) + "\".");
    }
  }
  fs::rename(copy, path, ec);  // the same file, tags written: it replaces the original
  if (ec) {
    discard();
    throw std::runtime_error("The file could not be replaced: " + ec.message() + ".");
  }
}

}  // namespace sonvera::audio
