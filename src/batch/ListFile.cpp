/*
 * Reads a list file into lines: SplitListText decodes the bytes by their byte-order mark and
 * splits at CR LF, LF or CR; ReadListFile then makes each non-empty relative line absolute.
 */
#include "batch/ListFile.h"

#include "base/PathParts.h"
#include "base/TextCodec.h"
#include "platform/AtomicFile.h"
#include "platform/Files.h"

namespace sonvera {

std::vector<std::string> SplitListText(std::string_view bytes) {
  const std::string text = DecodeWithByteOrderMark(bytes);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    // CR LF counts as one break, so "a\r\n\nb" gives "a", "", "b".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

bool ReadListFile(const std::string& path, std::vector<std::string>& lines) {
  std::string bytes;
  if (!platform::ReadWholeFile(path, bytes)) return false;
  lines = SplitListText(bytes);
  for (std::string& line : lines)
    if (!line.empty() && !WithoutLongPathPrefix(line).starts_with('/'))
      line = platform::AbsolutePath(line);
  return true;
}

}  // namespace sonvera
