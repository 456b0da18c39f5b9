/*
 * Turns a list file's bytes into lines. A UTF-16 byte order mark selects little- or big-endian
 * decoding to UTF-8, a UTF-8 mark is dropped, and any other text is taken byte for byte.
 */
#include "scan/ListFile.h"

#include "base/TextCodec.h"
#include "platform/AtomicFile.h"

namespace sonvera {

std::vector<std::string> SplitListText(std::string_view bytes) {
  std::string text;
  const auto b = [&](size_t i) { return uint8_t(bytes[i]); };
  if (bytes.size() >= 2 && ((b(0) == 0xFF && b(1) == 0xFE) || (b(0) == 0xFE && b(1) == 0xFF))) {
    const bool little = b(0) == 0xFF;
    std::u16string units;
    units.reserve(bytes.size() / 2);
    // An odd final byte has no partner and is dropped.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      units += char16_t(little ? b(i) | b(i + 1) << 8 : b(i) << 8 | b(i + 1));
    text = Utf16ToUtf8(units);
  } else {
    if (bytes.size() >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) bytes.remove_prefix(3);
    text = std::string(bytes);
  }
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    // CR LF counts as one break, so "a\r\nb\n\nc" gives a, b, an empty line and c; a final break
    // adds no empty line after it.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

bool ReadListFile(const std::string& path, std::vector<std::string>& lines) {
  std::string bytes;
  // On a failed read, lines is left as it was.
  if (!platform::ReadWholeFile(path, bytes)) return false;
  lines = SplitListText(bytes);
  return true;
}

}  // namespace sonvera
