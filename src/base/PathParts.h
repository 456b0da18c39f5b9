#pragma once

#include <string>
#include <string_view>

namespace sonvera {

// Parts of "/"-separated paths, taken apart by their bytes (names need not be valid UTF-8).

// The path with a "/" at its end ("" gives "/", as the classic include-trailing-delimiter does).
std::string WithTrailingSlash(std::string path);
// The path without the "/" at its end, keeping a lone "/".
std::string WithoutTrailingSlashes(std::string path);
// Up to and including the last "/"; "" for a bare name.
std::string_view FolderPart(std::string_view path);
// After the last "/"; the whole path for a bare name.
std::string_view NamePart(std::string_view path);
// The extension of the name part from its last dot, dot included, lower-cased; "" without one.
std::string ExtensionOf(std::string_view path);
// The name part without its extension.
std::string_view StemOf(std::string_view path);
// The folder a file lies in, for system calls: "." for a bare name, "/" for the root.
std::string DirectoryOf(const std::string& path);
// An absolute path with "." and ".." segments resolved by their text and repeated "/" merged
// ("/a/./b/../c//d" -> "/a/c/d"; ".." at the root stays at the root); a trailing "/" is kept.
std::string LexicallyNormal(std::string_view absolutePath);
// The path without a leading long-path prefix "\\?\" (exact match); unchanged otherwise.
std::string WithoutLongPathPrefix(std::string_view path);

}  // namespace sonvera
