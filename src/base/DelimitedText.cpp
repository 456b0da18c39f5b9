#include "base/DelimitedText.h"

namespace sonvera {
namespace {

constexpr char kQuote = '"';

bool IsBlank(char c) {
  return c != '\0' && static_cast<unsigned char>(c) <= ' ';
}

// Reads a quoted entry starting at text[p] == '"'; p ends after the closing quote (or at the
// end when there is none).
std::string ExtractQuoted(std::string_view text, size_t& p) {
  std::string out;
  ++p;
  while (p < text.size()) {
    if (text[p] == kQuote) {
      if (p + 1 < text.size() && text[p + 1] == kQuote) {
        out += kQuote;
        p += 2;
        continue;
      }
      ++p;
      return out;
    }
    out += text[p++];
  }
  return out;
}

}  // namespace

std::vector<std::string> SplitDelimited(std::string_view text, char delimiter, bool strict) {
  // A NUL ends the text, as it ends a C string.
  if (const size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  std::vector<std::string> list;
  size_t p = 0;
  if (!strict)
    while (p < text.size() && IsBlank(text[p])) ++p;
  while (p < text.size()) {
    if (text[p] == kQuote) {
      list.push_back(ExtractQuoted(text, p));
    } else {
      const size_t start = p;
      if (strict) {
        while (p < text.size() && text[p] != delimiter) ++p;
      } else {
        while (p < text.size() && !IsBlank(text[p]) && text[p] != delimiter) ++p;
      }
      list.emplace_back(text.substr(start, p - start));
    }
    if (!strict)
      while (p < text.size() && IsBlank(text[p])) ++p;
    if (p < text.size() && text[p] == delimiter) {
      if (p + 1 == text.size()) list.emplace_back();
      ++p;
      if (!strict)
        while (p < text.size() && IsBlank(text[p])) ++p;
    }
  }
  return list;
}

}  // namespace sonvera
