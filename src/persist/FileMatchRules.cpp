#include "persist/FileMatchRules.h"

#include "base/PathParts.h"
#include "base/TextCodec.h"
#include "persist/TSettings.h"

namespace sonvera {
namespace {

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Matches one "[...]" set at mask[i] (the '[') against c; sets next to the index after ']'.
// Answers false with next = npos when the set is not closed.
bool SetMatches(std::string_view mask, size_t i, char c, size_t& next) {
  size_t j = i + 1;
  bool negate = false;
  if (j < mask.size() && mask[j] == '!') negate = true, ++j;
  bool found = false;
  bool first = true;
  for (; j < mask.size() && (mask[j] != ']' || first); first = false) {
    char lo = Lower(mask[j]), hi = lo;
    if (j + 2 < mask.size() && mask[j + 1] == '-' && mask[j + 2] != ']') {
      hi = Lower(mask[j + 2]);
      j += 3;
    } else {
      ++j;
    }
    if (Lower(c) >= lo && Lower(c) <= hi) found = true;
  }
  if (j >= mask.size()) {
    next = std::string_view::npos;
    return false;
  }
  next = j + 1;
  return found != negate;
}

bool MaskFrom(std::string_view mask, size_t m, std::string_view text, size_t t) {
  while (m < mask.size()) {
    const char mc = mask[m];
    if (mc == '*') {
      while (m < mask.size() && mask[m] == '*') ++m;
      if (m == mask.size()) return true;
      for (size_t k = t; k <= text.size(); ++k)
        if (MaskFrom(mask, m, text, k)) return true;
      return false;
    }
    if (t >= text.size()) return false;
    if (mc == '?') {
      ++m, ++t;
    } else if (mc == '[') {
      size_t next;
      const bool ok = SetMatches(mask, m, text[t], next);
      if (next == std::string_view::npos) {  // unclosed: an ordinary character
        if (text[t] != '[') return false;
        ++m, ++t;
      } else {
        if (!ok) return false;
        m = next, ++t;
      }
    } else {
      if (Lower(mc) != Lower(text[t])) return false;
      ++m, ++t;
    }
  }
  return t == text.size();
}

std::string NameWithoutExtension(std::string_view path) {
  return AsciiLower(StemOf(path));
}

bool WordMatches(const std::string& name, const std::string& word) {
  const std::string w = AsciiLower(word);
  return name.find(w) != std::string::npos || MaskMatches(w, name);
}

}  // namespace

bool MaskMatches(std::string_view mask, std::string_view text) {
  return MaskFrom(mask, 0, text, 0);
}

bool NameMatchesWords(std::string_view path, const std::vector<std::string>& words) {
  const std::string name = NameWithoutExtension(path);
  for (const std::string& w : words)
    if (WordMatches(name, w)) return true;
  return false;
}

int64_t SizeLimit(int64_t value, uint8_t type) {
  switch (type) {
    case 0:
      return value;
    case 1:
      return value * 1024;
    case 2:
      return value * 1048576;
    default:
      return -1;
  }
}

bool ScanFilterMatches(const TSettings& s, const std::string& path, int64_t size, int32_t date) {
  const std::string_view folder = FolderPart(path);
  const std::string ext = ExtensionOf(path);
  for (const std::string& mask : s.FiltExcludeExtList)
    if (EqualsIgnoreCase(mask, "*" + ext)) return true;
  for (const std::string& f : s.FiltFolders) {
    if (!f.empty() && folder.starts_with(WithTrailingSlash(f))) return true;
  }
  if (s.FiltDoNotMarkFileNames && NameMatchesWords(path, s.FiltExcludeFileNameWordsList))
    return true;
  if (s.FiltDoNotMarkFolderNames) {
    // Each folder name of the path, tested as a whole name (no extension cut).
    size_t start = 0;
    while (start < folder.size()) {
      const size_t end = folder.find('/', start);
      const std::string name = AsciiLower(folder.substr(start, end - start));
      if (!name.empty()) {
        for (const std::string& w : s.FiltExcludeFolderNameWordsList)
          if (WordMatches(name, w)) return true;
      }
      start = end + 1;
    }
  }
  const int64_t smaller = SizeLimit(s.FiltSmallerFileSize, s.FiltSmallerFileSizeType);
  if (s.FiltDoNotMarkSmallerFileSize && s.FiltSmallerFileSize > 0 && smaller >= 0 && size < smaller)
    return true;
  const int64_t bigger = SizeLimit(s.FiltBiggerFileSize, s.FiltBiggerFileSizeType);
  if (s.FiltDoNotMarkBiggerFileSize && s.FiltBiggerFileSize > 0 && bigger >= 0 && size > bigger)
    return true;
  if (s.FiltDoNotMarkOlderFiles && date < s.FiltOlderFilesDate) return true;
  if (s.FiltDoNotMarkNewerFiles && date > s.FiltNewerFilesDate) return true;
  return false;
}

}  // namespace sonvera
