#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sonvera {

// The playlist forms whose entries a clean-up re-points: M3U (plain and extended: "#" lines are
// comments or "#EXTINF" information, every other non-blank line a location), M3U8 (the same in
// UTF-8), PLS ("FileN=location" lines of an INI file) and XSPF (XML, "<location>" elements
// holding URIs).
enum class TPlaylistForm { M3u, M3u8, Pls, Xspf };
// The form of a playlist by its file name's extension; nullopt for other files.
std::optional<TPlaylistForm> PlaylistFormOf(std::string_view path);

// How an entry wrote its location, kept when it is re-pointed.
enum class TLocationStyle { Absolute, Relative, FileUri };

// One entry that names a local file.
struct TPlaylistEntry {
  size_t At = 0, Length = 0;  // the location's bytes in the playlist, as stored
  std::string Path;           // the absolute path it names (UTF-8, "." and ".." resolved)
  TLocationStyle Style = TLocationStyle::Absolute;
  std::string UriPrefix;  // for a file URI: "file://" or "file://localhost"
};

// A playlist read into memory: its bytes, its text encoding and the entries that name local
// files (URLs of other schemes, and lines that are not locations, are no entries). Re-pointing
// writes only the changed locations, each in its entry's own style and the file's encoding;
// every other byte (comments, "#EXTINF" lines, titles, line endings, a byte order mark) stays.
class TPlaylist {
 public:
  // path: where the playlist lies (relative entries are relative to its folder).
  TPlaylist(std::string path, TPlaylistForm form, std::string bytes);

  const std::string& Path() const { return path_; }
  const std::string& Bytes() const { return bytes_; }
  const std::vector<TPlaylistEntry>& Entries() const { return entries_; }
  // Whether the text is UTF-8 (else the local 8-bit encoding, Latin-1, as an .m3u found so).
  bool Utf8() const { return utf8_; }

  struct TRepointed {
    std::string Bytes;
    size_t Changed = 0;
    // Entries whose new location cannot be written in the playlist's encoding: left as they
    // were.
    std::vector<std::string> Unwritable;
  };
  // The playlist with every entry whose path is a key of `moves` pointing to its value instead.
  TRepointed Repointed(const std::map<std::string, std::string>& moves) const;

 private:
  void ReadLines(bool pls);
  void ReadXspf();
  // The entry a stored location makes, when it names a local file.
  std::optional<TPlaylistEntry> EntryOf(std::string_view stored, size_t at) const;
  // The stored form of a path in an entry's style; nullopt when the encoding cannot hold it.
  std::optional<std::string> Stored(const TPlaylistEntry& entry, const std::string& path) const;

  std::string path_;
  std::string folder_;  // the playlist's folder, with its "/"
  TPlaylistForm form_;
  std::string bytes_;
  bool utf8_ = true;
  std::vector<TPlaylistEntry> entries_;
};

// URI percent-decoding and encoding of a path (every byte but the unreserved ones and "/" is
// escaped, as playlists and the trash's ".trashinfo" files want); decoding answers nullopt for a
// malformed escape.
std::optional<std::string> PercentDecoded(std::string_view text);
std::string PercentEncoded(std::string_view path);
// The path from a folder (absolute, with its "/") to a file (absolute), "../" where needed.
std::string RelativePath(std::string_view folder, std::string_view path);

}  // namespace sonvera
