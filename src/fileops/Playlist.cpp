/*
 * Reads M3U, M3U8, PLS and XSPF playlists into entries that mark where each local-file location
 * sits in the raw bytes, and rebuilds the bytes with some of those locations replaced. The
 * constructor settles the encoding, then ReadLines or ReadXspf finds each location's span and
 * hands it to EntryOf, which decodes XML escapes, Latin-1 and file URIs into a normalised absolute
 * path and notes how it was written. Repointed asks Stored to write each new path back in its
 * entry's style and encoding and copies every byte between the changed spans unchanged.
 */
#include "fileops/Playlist.h"

#include <algorithm>
#include <cctype>

#include "base/PathParts.h"
#include "base/TextCodec.h"

namespace sonvera {
namespace {

constexpr std::string_view kFileScheme = "file://";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// ASCII letters and digits only, whatever the locale says of other bytes.
bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Each byte from 0x80 up becomes two UTF-8 bytes: 0xE9 gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 |
// 0x29). Every Latin-1 character fits in two bytes.
std::string Latin1ToUtf8(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += char(c);
    } else {
      out += char(0xC0 | c >> 6);
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// nullopt when the text holds a character Latin-1 lacks.
std::optional<std::string> Utf8ToLatin1(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += char(c);
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size()) {
      out += char((c & 0x03) << 6 | (static_cast<unsigned char>(text[++i]) & 0x3F));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// Only the five named entities are replaced. An '&' with no ';' after it, or with a name not in
// the table, stays a literal '&', and the characters after it are read on as plain text.
std::string XmlUnescaped(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    const size_t end = text.find(';', i);
    const std::string_view name =
        end == std::string_view::npos ? std::string_view() : text.substr(i + 1, end - i - 1);
    static const std::pair<std::string_view, char> kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    const auto named = std::find_if(std::begin(kNamed), std::end(kNamed),
                                    [&](const auto& n) { return n.first == name; });
    if (named == std::end(kNamed)) {
      out += '&';  // left as it is (a numeric reference is rare in a location)
      continue;
    }
    out += named->second;
    i = end;
  }
  return out;
}

// Element text only needs '&', '<' and '>' escaped, and locations are written as element text, so
// quotes stay as they are.
std::string XmlEscaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

}  // namespace

std::optional<TPlaylistForm> PlaylistFormOf(std::string_view path) {
  const std::string extension = ExtensionOf(path);
  if (extension == ".m3u") return TPlaylistForm::M3u;
  if (extension == ".m3u8") return TPlaylistForm::M3u8;
  if (extension == ".pls") return TPlaylistForm::Pls;
  if (extension == ".xspf") return TPlaylistForm::Xspf;
  return std::nullopt;
}

// A '%' must be followed by two hex digits: "a%2Fb" gives "a/b", while "50%" and "%zz" give
// nullopt.
std::optional<std::string> PercentDecoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size() || std::isxdigit(static_cast<unsigned char>(text[i + 1])) == 0 ||
        std::isxdigit(static_cast<unsigned char>(text[i + 2])) == 0)
      return std::nullopt;
    out += char(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
    i += 2;
  }
  return out;
}

// Every other byte becomes '%' and two upper-case hex digits: a space gives "%20", and the UTF-8
// bytes C3 A9 give "%C3%A9".
std::string PercentEncoded(std::string_view path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsUnreserved(c) || c == '/') {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// common only moves forward at a '/' found at the same place in both, so a shared partial name
// never counts. For folder "/a/bc/" and path "/a/bd/x", common is 3 ("/a/"), the "bc/" left in the
// folder adds one "../", and the result is "../bd/x".
std::string RelativePath(std::string_view folder, std::string_view path) {
  // The longest common run of whole folders.
  size_t common = 0;
  for (size_t i = 0; i < folder.size() && i < path.size() && folder[i] == path[i]; ++i)
    if (folder[i] == '/') common = i + 1;
  std::string out;
  for (size_t i = common; i < folder.size(); ++i)
    if (folder[i] == '/') out += "../";
  out += path.substr(common);
  return out;
}

TPlaylist::TPlaylist(std::string path, TPlaylistForm form, std::string bytes)
    : path_(std::move(path)), folder_(FolderPart(path_)), form_(form), bytes_(std::move(bytes)) {
  // An .m3u is in the local 8-bit encoding or UTF-8, as found; the others are UTF-8.
  utf8_ = form_ != TPlaylistForm::M3u || IsValidUtf8(bytes_);
  if (form_ == TPlaylistForm::Xspf)
    ReadXspf();
  else
    ReadLines(form_ == TPlaylistForm::Pls);
}

// At and Length keep the location as stored, still escaped, so Repointed replaces exactly those
// bytes. Path is the decoded, normalised form that is looked up in the moves. There is no entry
// for another host, another scheme, a bad escape, or text that still lacks a leading '/' after the
// folder is put in front.
std::optional<TPlaylistEntry> TPlaylist::EntryOf(std::string_view stored, size_t at) const {
  TPlaylistEntry entry;
  entry.At = at, entry.Length = stored.size();
  std::string text = form_ == TPlaylistForm::Xspf ? XmlUnescaped(stored) : std::string(stored);
  if (!utf8_) text = Latin1ToUtf8(text);
  std::string path;
  if (text.size() >= kFileScheme.size() &&
      EqualsIgnoreCase(std::string_view(text).substr(0, kFileScheme.size()), kFileScheme)) {
    std::string_view rest = std::string_view(text).substr(kFileScheme.size());
    entry.UriPrefix = std::string(kFileScheme);
    // The prefix keeps "localhost" so a rewrite writes it back. Removing 9 characters leaves the
    // '/' that starts the path.
    if (rest.starts_with("localhost/")) {
      entry.UriPrefix += "localhost";
      rest.remove_prefix(9);
    }
    if (!rest.starts_with('/')) return std::nullopt;  // another host
    const auto decoded = PercentDecoded(rest);
    if (!decoded) return std::nullopt;
    path = *decoded;
    entry.Style = TLocationStyle::FileUri;
  } else if (text.find("://") != std::string::npos) {
    return std::nullopt;  // a stream or another scheme
  } else if (form_ == TPlaylistForm::Xspf) {
    // A relative URI, relative to the playlist.
    const auto decoded = PercentDecoded(text);
    if (!decoded || decoded->empty()) return std::nullopt;
    // A relative location is joined to the folder, which ends in '/'. LexicallyNormal then
    // resolves "..", so "../b.mp3" in "/m/list/" becomes "/m/b.mp3".
    path = decoded->front() == '/' ? *decoded : folder_ + *decoded;
    entry.Style = decoded->front() == '/' ? TLocationStyle::Absolute : TLocationStyle::Relative;
  } else {
    if (text.empty()) return std::nullopt;
    path = text.front() == '/' ? text : folder_ + text;
    entry.Style = text.front() == '/' ? TLocationStyle::Absolute : TLocationStyle::Relative;
  }
  if (path.empty() || path.front() != '/') return std::nullopt;
  entry.Path = LexicallyNormal(path);
  return entry;
}

// Lines end at '\n'. A '\r' before it is left outside the location, so CRLF files keep their line
// endings. at follows the location's offset in bytes_ as prefixes are cut, because Repointed
// splices by that offset.
void TPlaylist::ReadLines(bool pls) {
  size_t start = bytes_.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  while (start < bytes_.size()) {
    size_t end = bytes_.find('\n', start);
    if (end == std::string::npos) end = bytes_.size();
    size_t stop = end;
    if (stop > start && bytes_[stop - 1] == '\r') --stop;  // the line's ending stays as it is
    std::string_view line(bytes_.data() + start, stop - start);
    size_t at = start;
    bool location = false;
    if (pls) {
      // "FileN=location" (the key's case as found).
      const size_t equals = line.find('=');
      // The key must be "file" in any case followed by one or more digits and nothing else.
      // "File1=" and "file12=" match, but "File=" (equals at 4) and "Title1=" do not.
      if (equals != std::string_view::npos && equals > 4 &&
          EqualsIgnoreCase(line.substr(0, 4), "file") &&
          std::all_of(line.begin() + 4, line.begin() + ptrdiff_t(equals),
                      [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
        at += equals + 1;
        line.remove_prefix(equals + 1);
        location = true;
      }
    } else {
      // Any non-empty line that does not start with '#' is a location. A line of only blanks is
      // trimmed to nothing below and gives no entry.
      location = !line.empty() && line.front() != '#';
    }
    // Blanks around a location are kept outside it.
    while (location && !line.empty() && (line.front() == ' ' || line.front() == '\t'))
      line.remove_prefix(1), ++at;
    while (location && !line.empty() && (line.back() == ' ' || line.back() == '\t'))
      line.remove_suffix(1);
    if (location && !line.empty())
      if (auto entry = EntryOf(line, at)) entries_.push_back(std::move(*entry));
    start = end + 1;
  }
}

// Looks for the literal tags "<location>" and "</location>" without parsing the XML, so only tags
// written exactly that way are found. An opening tag with no closing tag ends the scan. Whitespace
// inside the element is kept outside the entry's span.
void TPlaylist::ReadXspf() {
  constexpr std::string_view kOpen = "<location>", kClose = "</location>";
  for (size_t at = bytes_.find(kOpen); at != std::string::npos; at = bytes_.find(kOpen, at)) {
    at += kOpen.size();
    const size_t end = bytes_.find(kClose, at);
    if (end == std::string::npos) break;
    std::string_view text(bytes_.data() + at, end - at);
    size_t first = at;
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0)
      text.remove_prefix(1), ++first;
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0)
      text.remove_suffix(1);
    if (auto entry = EntryOf(text, first)) entries_.push_back(std::move(*entry));
    at = end + kClose.size();
  }
}

// Writes the path in the style the entry used: a file URI is percent-encoded again behind its old
// prefix, and a relative entry is made relative to the playlist's folder. A line-based form gives
// nullopt when the text holds a line break, and a Latin-1 .m3u gives nullopt when a character has
// no Latin-1 byte.
std::optional<std::string> TPlaylist::Stored(const TPlaylistEntry& entry,
                                             const std::string& path) const {
  std::string text;
  switch (entry.Style) {
    case TLocationStyle::FileUri:
      text = entry.UriPrefix + PercentEncoded(path);
      break;
    case TLocationStyle::Relative:
      text = RelativePath(folder_, path);
      if (form_ == TPlaylistForm::Xspf) text = PercentEncoded(text);
      break;
    case TLocationStyle::Absolute:
      text = form_ == TPlaylistForm::Xspf ? PercentEncoded(path) : path;
      break;
  }
  if (form_ == TPlaylistForm::Xspf) return XmlEscaped(text);
  // A line-based location cannot hold a line break.
  if (text.find_first_of("\r\n") != std::string::npos) return std::nullopt;
  if (utf8_) return text;
  return Utf8ToLatin1(text);
}

// Both readers add entries while moving forward through the bytes, so copied only grows. Example:
// "#x\n/a.mp3\n" with an entry at 3, length 6, moved to "/b.mp3" gives "#x\n" + "/b.mp3" + "\n".
// An unwritable entry's old bytes go out with the next gap.
TPlaylist::TRepointed TPlaylist::Repointed(const std::map<std::string, std::string>& moves) const {
  TRepointed out;
  size_t copied = 0;
  for (const TPlaylistEntry& entry : entries_) {
    const auto move = moves.find(entry.Path);
    if (move == moves.end()) continue;
    const auto stored = Stored(entry, move->second);
    if (!stored) {
      out.Unwritable.push_back(entry.Path);
      continue;
    }
    out.Bytes.append(bytes_, copied, entry.At - copied);
    out.Bytes += *stored;
    copied = entry.At + entry.Length;
    ++out.Changed;
  }
  out.Bytes.append(bytes_, copied, std::string::npos);
  return out;
}

}  // namespace sonvera
