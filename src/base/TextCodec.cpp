/*
 * Converts text between UTF-8, UTF-16 and wide characters in two schemes. Utf8ToUtf16 and
 * Utf16ToUtf8 escape each stray byte as a lone surrogate and restore it, sharing
 * ValidSequenceLength with IsValidUtf8. The generalized pair writes lone surrogates as three-byte
 * sequences and decodes strictly, throwing on bad input. DecodeWithByteOrderMark sends UTF-16
 * files through Utf16ToUtf8.
 */
#include "base/TextCodec.h"

#include <cstdint>
#include <stdexcept>

namespace sonvera {
namespace {

// Length of the well-formed UTF-8 sequence starting at s[i], or 0 when it is not one.
size_t ValidSequenceLength(std::string_view s, size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  size_t len;
  char32_t min;
  // Lead bytes C0 and C1 can only start overlong forms, and F5 to FF would exceed U+10FFFF, so all
  // of them are refused.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as invalid, so its lead byte alone gets
  // escaped.
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // min rejects overlong forms (E0 80 80 decodes to 0, below 0x800), and encoded surrogates such
  // as ED A0 80 are refused so they never pass as text.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const size_t len = ValidSequenceLength(text, i, cp);
    if (len == 0) {
      // Only bytes 0x80 to 0xFF can fail here, so escapes land in U+DC80 to U+DCFF; a lone 0xFF
      // becomes U+DCFF, and a valid sequence after it still decodes.
      out += static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    // Split into a surrogate pair: U+1F600 less 0x10000 is 0xF600, giving high D800 + 0x3D = D83D
    // and low DC00 + 0x200 = DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += len;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      const char32_t cp =
          0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
      AppendUtf8(out, cp);
      ++i;
    } else if (u >= 0xDC80 && u <= 0xDCFF) {
      out += static_cast<char>(u - 0xDC00);  // a byte that was not valid UTF-8
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      // Every other lone surrogate becomes U+FFFD, so this direction loses them; the generalized
      // encoder keeps them.
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

std::string Utf16ToGeneralizedUtf8(std::u16string_view units) {
  std::string out;
  out.reserve(units.size() + units.size() / 2);
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t cp = units[i];
    // Only a proper high-low pair is combined; a lone surrogate keeps its value and AppendUtf8
    // writes its three-byte form, U+D800 becoming ED A0 80.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF)
      cp = 0x10000 + ((cp - 0xD800) << 10) + (char32_t(units[++i]) - 0xDC00);
    AppendUtf8(out, cp);
  }
  return out;
}

// Unlike ValidSequenceLength this accepts the surrogate range, so ED A0 80 decodes back to unit
// D800 and Utf16ToGeneralizedUtf8 output round-trips.
std::u16string GeneralizedUtf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto b0 = uint8_t(s[i]);
    size_t len;
    char32_t cp;
    if (b0 < 0x80) {
      len = 1, cp = b0;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2, cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3, cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4, cp = b0 & 0x07;
    } else {
      throw std::invalid_argument("is not valid UTF-8.");
    }
    // Written as a subtraction so it cannot overflow, since i is below s.size().
    if (s.size() - i < len) throw std::invalid_argument("is cut short.");
    for (size_t k = 1; k < len; ++k) {
      const auto b = uint8_t(s[i + k]);
      if ((b & 0xC0) != 0x80) throw std::invalid_argument("is not valid UTF-8.");
      cp = cp << 6 | (b & 0x3F);
    }
    // Indexed by length; the zero for length 1 admits ASCII.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF) throw std::invalid_argument("is not valid UTF-8.");
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += char16_t(0xD800 + (cp >> 10));
      out += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      out += char16_t(cp);
    }
    i += len;
  }
  return out;
}

std::wstring Utf8ToWide(std::string_view text) {
  std::wstring out;
  // Stray bytes arrive as their U+DC80 + byte escapes, and surrogate pairs join into one 32-bit
  // character.
  const std::u16string units = Utf8ToUtf16(text);
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t cp = units[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF)
      cp = 0x10000 + ((cp - 0xD800) << 10) + (char32_t(units[++i]) - 0xDC00);
    out += wchar_t(cp);
  }
  return out;
}

std::string DecodeWithByteOrderMark(std::string_view bytes) {
  const auto b = [&](size_t i) { return uint8_t(bytes[i]); };
  if (bytes.size() >= 2 && ((b(0) == 0xFF && b(1) == 0xFE) || (b(0) == 0xFE && b(1) == 0xFF))) {
    const bool little = b(0) == 0xFF;
    std::u16string units;
    units.reserve(bytes.size() / 2);
    // Two bytes per unit after the two-byte mark; an odd final byte is dropped. With FF FE 41 00
    // the unit is 0x0041.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      units += char16_t(little ? b(i) | b(i + 1) << 8 : b(i) << 8 | b(i + 1));
    return Utf16ToUtf8(units);
  }
  if (bytes.size() >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) bytes.remove_prefix(3);
  return std::string(bytes);
}

bool IsValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const size_t len = ValidSequenceLength(text, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view TrimBlanks(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return text.substr(b, e - b);
}

}  // namespace sonvera
