/*
 * Splits and joins slash-separated paths as plain strings, without touching the file system. The
 * views that FolderPart, NamePart and StemOf return point into the caller's string and are valid
 * only as long as it is.
 */
#include "base/PathParts.h"

#include "base/TextCodec.h"

namespace sonvera {
namespace {

constexpr std::string_view kLongPathPrefix = "\\\\?\\";

}  // namespace

std::string WithTrailingSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string_view FolderPart(std::string_view path) {
  const size_t slash = path.rfind('/');
  // The folder keeps its trailing slash, so "/a/b.flac" gives "/a/"; a path without a slash gives
  // an empty folder.
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

std::string_view NamePart(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string ExtensionOf(std::string_view path) {
  const std::string_view name = NamePart(path);
  const size_t dot = name.rfind('.');
  // Only the name is searched, so a dot in a folder is ignored; the extension includes the dot and
  // is lower-cased, so "Song.FLAC" gives ".flac".
  return dot == std::string_view::npos ? std::string() : AsciiLower(name.substr(dot));
}

std::string_view StemOf(std::string_view path) {
  const std::string_view name = NamePart(path);
  // With no dot, rfind gives npos and the whole name is returned.
  return name.substr(0, name.rfind('.'));
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string LexicallyNormal(std::string_view absolutePath) {
  std::string out;
  size_t at = 0;
  while (at < absolutePath.size()) {
    size_t end = absolutePath.find('/', at);
    if (end == std::string_view::npos) end = absolutePath.size();
    const std::string_view segment = absolutePath.substr(at, end - at);
    if (segment == "..") {
      const size_t slash = out.rfind('/');
      // ".." removes the last segment kept so far; above the root out stays empty, so "/a/../.."
      // gives "/".
      out.erase(slash == std::string::npos ? 0 : slash);
    } else if (!segment.empty() && segment != ".") {
      out += '/';
      out += segment;
    }
    at = end + 1;
  }
  // An empty result becomes "/", and a trailing slash is kept, so "/a/./b/" gives "/a/b/".
  if (out.empty() || (absolutePath.ends_with('/') && out.back() != '/')) out += '/';
  return out;
}

std::string WithoutLongPathPrefix(std::string_view path) {
  if (path.starts_with(kLongPathPrefix)) path.remove_prefix(kLongPathPrefix.size());
  return std::string(path);
}

}  // namespace sonvera
