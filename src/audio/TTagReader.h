#pragma once

#include <string>
#include <utility>
#include <vector>

namespace sonvera::audio {

// The tags of a file through TagLib's property map: the title, artist and album the methods
// compare, every tag for the tag panel, and writing a panel's tags back.
class TTagReader {
 public:
  struct TTags {
    std::string Title, Artist, Album;
  };
  // A tag's name as users know it ("Artist", "Year", "Track") and its value.
  using TTagList = std::vector<std::pair<std::string, std::string>>;

  TTags Read(const std::string& path) const;
  // Every tag in the file's order (a tag with several values gives one row for each); empty
  // when the file has none or cannot be read.
  TTagList ReadAll(const std::string& path) const;
  // Replaces the file's tags by these. The file is changed only when the whole write succeeds:
  // the tags are written into a hidden copy beside it, every write of it checked, flushed, its
  // audio packets compared with the original's, given the original's owner, group and mode,
  // and only then renamed over the file (a link's file; the link stays). A file with several
  // names (hard links) is refused. Throws std::runtime_error saying why (read-only file, a
  // format without tags, a full disk).
  void Write(const std::string& path, const TTagList& tags) const;

  // "ARTIST" <-> "Artist", "DATE" <-> "Year", "TRACKNUMBER" <-> "Track"; the names other
  // formats give the same things ("DESCRIPTION", "YEAR", "ALBUM ARTIST") read as the common name
  // and are written as the common key ("Comment" -> "COMMENT"); other keys keep their letters
  // with only the first upper-case, and go back upper-case.
  static std::string DisplayName(const std::string& key);
  static std::string KeyOf(const std::string& displayName);
};

}  // namespace sonvera::audio
