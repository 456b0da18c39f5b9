/*
 * Reads and writes the current-user part of the text registry export format as an in-memory list
 * of keys, each holding named, typed values in insertion order. Parse accepts both header
 * versions, keeps only HKEY_CURRENT_USER or HKCU sections, decodes quoted, dword and hex data
 * through ParseData, and stores values through Set. Format writes the version 5 text back with
 * CRLF lines, choosing a notation per value that ParseData reads back. Every public lookup
 * normalizes the key path first, and key paths and value names compare without regard to case.
 */
#include "platform/RegHive.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "base/TextCodec.h"
#include "platform/AtomicFile.h"
#include "platform/FileLock.h"

namespace sonvera::platform {

// ---------------------------------------------------------------------------------------------
// Values

TRegValue TRegValue::Dword(uint32_t value) {
  // Little-endian: 0x12345678 is stored as 78,56,34,12, and AsDword reassembles it in the same
  // order.
  return {REG_DWORD,
          {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)}};
}

TRegValue TRegValue::Binary(std::vector<uint8_t> bytes) {
  return {REG_BINARY, std::move(bytes)};
}

TRegValue TRegValue::String(std::string_view text) {
  // A registry text ends at its first NUL.
  if (const size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  return {REG_SZ, std::vector<uint8_t>(text.begin(), text.end())};
}

uint32_t TRegValue::AsDword() const {
  // Data shorter than four bytes reads as 0.
  if (Data.size() < 4) return 0;
  return uint32_t(Data[0]) | uint32_t(Data[1]) << 8 | uint32_t(Data[2]) << 16 |
         uint32_t(Data[3]) << 24;
}

// ---------------------------------------------------------------------------------------------
// ".reg" text

namespace {

constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kHeader4 = "REGEDIT4";
constexpr std::string_view kUserHive = "HKEY_CURRENT_USER";

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  // The <= keeps a final empty line, so "a\n" gives two lines and "" gives one.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Parses a double-quoted text with \\ and \" escapes starting at s[pos] == '"'; on success
// pos points after the closing quote.
bool ParseQuoted(std::string_view s, size_t& pos, std::string& out) {
  if (pos >= s.size() || s[pos] != '"') return false;
  out.clear();
  for (size_t i = pos + 1; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      out += s[++i];
    } else if (s[i] == '"') {
      pos = i + 1;
      return true;
    } else {
      out += s[i];
    }
  }
  // No closing quote: false, with pos left unchanged.
  return false;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseHexBytes(std::string_view s, std::vector<uint8_t>& out) {
  out.clear();
  s = TrimBlanks(s);
  // Empty data is a value with no bytes, not an error.
  if (s.empty()) return true;
  size_t i = 0;
  for (;;) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    int value = 0, digits = 0;
    // At most two digits make one byte: "0a, 1" gives {0x0a, 0x01}, while "abc" reads 0xab and
    // then fails at 'c'.
    while (i < s.size() && HexDigit(s[i]) >= 0 && digits < 2) {
      value = value * 16 + HexDigit(s[i++]);
      ++digits;
    }
    if (digits == 0) return false;
    out.push_back(uint8_t(value));
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i == s.size()) return true;
    if (s[i] != ',') return false;
    ++i;
  }
}

bool ParseData(std::string_view data, TRegValue& value) {
  data = TrimBlanks(data);
  if (data.empty()) return false;
  if (data[0] == '"') {
    size_t pos = 0;
    std::string text;
    // Any text after the closing quote rejects the whole value.
    if (!ParseQuoted(data, pos, text) || !TrimBlanks(data.substr(pos)).empty()) return false;
    value = TRegValue::String(text);
    return true;
  }
  const size_t colon = data.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string kind = AsciiLower(TrimBlanks(data.substr(0, colon)));
  const std::string_view rest = data.substr(colon + 1);
  if (kind == "dword") {
    const std::string_view digits = TrimBlanks(rest);
    // At most eight hex digits, so the value fits 32 bits: dword:0000ffff gives 65535.
    if (digits.empty() || digits.size() > 8) return false;
    uint32_t v = 0;
    for (char c : digits) {
      if (HexDigit(c) < 0) return false;
      v = v * 16 + uint32_t(HexDigit(c));
    }
    value = TRegValue::Dword(v);
    return true;
  }
  uint32_t type;
  if (kind == "hex") {
    type = REG_BINARY;
  } else if (kind.size() > 5 && kind.starts_with("hex(") && kind.back() == ')') {
    const std::string_view num = std::string_view(kind).substr(4, kind.size() - 5);
    if (num.empty() || num.size() > 8) return false;
    type = 0;
    for (char c : num) {
      if (HexDigit(c) < 0) return false;
      type = type * 16 + uint32_t(HexDigit(c));
    }
  } else {
    return false;
  }
  std::vector<uint8_t> bytes;
  if (!ParseHexBytes(rest, bytes)) return false;
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    std::u16string units;
    // Bytes are taken as UTF-16LE pairs and an odd last byte is dropped: 41,00,42,00,00,00 gives
    // "AB" once cut at the NUL.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
      units += char16_t(bytes[i] | bytes[i + 1] << 8);
    if (const size_t nul = units.find(char16_t(0)); nul != std::u16string::npos) units.resize(nul);
    value = TRegValue::String(Utf16ToUtf8(units));
    // String sets REG_SZ, so the type read from the file is restored afterwards.
    value.Type = type;
    return true;
  }
  // A four-byte hex(4) becomes the same value a dword line gives; other lengths keep their raw
  // bytes.
  if (type == REG_DWORD && bytes.size() == 4) {
    value = TRegValue::Dword(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t(bytes[3]) << 24);
    return true;
  }
  value = TRegValue{type, std::move(bytes)};
  return true;
}

void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
}

// A text can be written in quotes when it is valid UTF-8 without control characters;
// anything else goes out as hex(1), which keeps every byte.
bool QuotableText(std::string_view text) {
  for (char c : text) {
    // Control characters and DEL cannot be kept inside quotes.
    if (uint8_t(c) < 0x20 || c == 0x7F) return false;
  }
  return IsValidUtf8(text);
}

void AppendHex(std::string& out, std::string_view prefix, const std::vector<uint8_t>& bytes) {
  out += prefix;
  // Four bytes fit ",xx" and its terminating NUL.
  char buf[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, i ? ",%02x" : "%02x", bytes[i]);
    out += buf;
  }
}

}  // namespace

std::string TRegHive::NormalizeKey(std::string_view path) {
  std::string out;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '\\') ++i;
    const size_t start = i;
    while (i < path.size() && path[i] != '\\') ++i;
    if (i > start) {
      if (!out.empty()) out += '\\';
      out.append(path.substr(start, i - start));
    }
  }
  return out;
}

TRegHive TRegHive::Parse(std::string_view raw) {
  TRegHive hive;
  const std::string text = DecodeWithByteOrderMark(raw);
  const std::vector<std::string_view> lines = SplitLines(text);
  size_t i = 0;
  while (i < lines.size() && TrimBlanks(lines[i]).empty()) ++i;
  if (i == lines.size()) return hive;
  const std::string_view header = TrimBlanks(lines[i]);
  // Without a known header on the first non-blank line, the hive answers empty.
  if (header != kHeader5 && header != kHeader4) return hive;
  ++i;
  TKey* current = nullptr;
  for (; i < lines.size(); ++i) {
    std::string line(TrimBlanks(lines[i]));
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      // Every section line ends the previous key, so values under a skipped section are dropped
      // rather than added to the key before it.
      current = nullptr;
      // Deletion sections "[-...]" and lines without a closing bracket are skipped.
      if (line.back() != ']' || line.size() < 2 || line[1] == '-') continue;
      const std::string_view full = std::string_view(line).substr(1, line.size() - 2);
      const size_t slash = full.find('\\');
      const std::string_view root = full.substr(0, slash);
      if (!EqualsIgnoreCase(root, kUserHive) && !EqualsIgnoreCase(root, "HKCU")) continue;
      const std::string key =
          NormalizeKey(slash == std::string_view::npos ? std::string_view() : full.substr(slash));
      current = &hive.MakeKey(key);
      continue;
    }
    // Hex data may continue over lines ending in a backslash.
    while (line.back() == '\\' && i + 1 < lines.size() &&
           AsciiLower(line).find("=hex") != std::string::npos) {
      line.pop_back();
      line += TrimBlanks(lines[++i]);
    }
    if (current == nullptr) continue;
    std::string name;
    size_t pos = 0;
    // "@" is the default value, stored under the empty name.
    if (line[0] == '@') {
      pos = 1;
    } else if (!ParseQuoted(line, pos, name)) {
      continue;
    }
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    if (pos >= line.size() || line[pos] != '=') continue;
    TRegValue value;
    // A line whose data fails to parse is skipped and the rest of the file is still read.
    if (!ParseData(std::string_view(line).substr(pos + 1), value)) continue;
    // Set() may reallocate keys_, so find the key again by its path.
    const std::string keyPath = current->Path;
    hive.Set(keyPath, name, std::move(value));
    current = hive.FindKey(keyPath);
  }
  return hive;
}

std::string TRegHive::Format() const {
  std::string out(kHeader5);
  out += "\r\n";
  for (const TKey& key : keys_) {
    // A blank line goes before each key section.
    out += "\r\n[";
    out += kUserHive;
    if (!key.Path.empty()) out += '\\' + key.Path;
    out += "]\r\n";
    for (const auto& [name, value] : key.Values) {
      if (name.empty()) {
        out += '@';
      } else {
        AppendQuoted(out, name);
      }
      out += '=';
      // Only quotable REG_SZ texts go in quotes. Other strings become UTF-16LE hex with a two-byte
      // terminator, so "A" as hex(1) is 41,00,00,00.
      if (value.IsString() && value.Type == REG_SZ && QuotableText(value.AsString())) {
        AppendQuoted(out, value.AsString());
      } else if (value.IsString()) {
        std::vector<uint8_t> bytes;
        for (char16_t u : Utf8ToUtf16(value.AsString())) {
          bytes.push_back(uint8_t(u));
          bytes.push_back(uint8_t(u >> 8));
        }
        bytes.push_back(0), bytes.push_back(0);
        AppendHex(out, value.Type == REG_SZ ? "hex(1):" : "hex(2):", bytes);
      } else if (value.Type == REG_DWORD && value.Data.size() == 4) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", value.AsDword());
        out += buf;
      } else if (value.Type == REG_BINARY) {
        AppendHex(out, "hex:", value.Data);
      } else {
        char prefix[24];
        // The type is printed in lowercase hex, which matches what ParseData expects inside
        // hex(...).
        std::snprintf(prefix, sizeof prefix, "hex(%x):", value.Type);
        AppendHex(out, prefix, value.Data);
      }
      out += "\r\n";
    }
  }
  return out;
}

TRegHive::TKey* TRegHive::FindKey(std::string_view normalized) {
  // A linear, case-insensitive search; the path must already be normalized.
  for (TKey& key : keys_)
    if (EqualsIgnoreCase(key.Path, normalized)) return &key;
  return nullptr;
}

const TRegHive::TKey* TRegHive::FindKey(std::string_view normalized) const {
  // The non-const overload changes nothing, so the cast only reuses its search.
  return const_cast<TRegHive*>(this)->FindKey(normalized);
}

TRegHive::TKey& TRegHive::MakeKey(std::string_view normalized) {
  if (TKey* key = FindKey(normalized)) return *key;
  // push_back may reallocate keys_ and move every TKey, which is why Parse looks its key up again
  // after each Set.
  keys_.push_back(TKey{std::string(normalized), {}});
  return keys_.back();
}

bool TRegHive::HasKey(std::string_view key) const {
  return FindKey(NormalizeKey(key)) != nullptr;
}

const TRegValue* TRegHive::Find(std::string_view key, std::string_view name) const {
  const TKey* k = FindKey(NormalizeKey(key));
  if (k == nullptr) return nullptr;
  for (const auto& [n, v] : k->Values)
    if (EqualsIgnoreCase(n, name)) return &v;
  return nullptr;
}

std::vector<std::string> TRegHive::ValueNames(std::string_view key) const {
  std::vector<std::string> names;
  if (const TKey* k = FindKey(NormalizeKey(key)))
    for (const auto& entry : k->Values) names.push_back(entry.first);
  return names;
}

std::vector<std::string> TRegHive::KeyNames() const {
  std::vector<std::string> names;
  for (const TKey& key : keys_) names.push_back(key.Path);
  return names;
}

void TRegHive::CreateKey(std::string_view key) {
  MakeKey(NormalizeKey(key));
}

void TRegHive::Set(std::string_view key, std::string_view name, TRegValue value) {
  TKey& k = MakeKey(NormalizeKey(key));
  // An existing name is replaced in place, keeping its position and the spelling it was first
  // stored with.
  for (auto& [n, v] : k.Values) {
    if (EqualsIgnoreCase(n, name)) {
      v = std::move(value);
      return;
    }
  }
  // New names are appended, so Format writes them in the order they were first set.
  k.Values.emplace_back(std::string(name), std::move(value));
}

bool TRegHive::DeleteValue(std::string_view key, std::string_view name) {
  TKey* k = FindKey(NormalizeKey(key));
  if (k == nullptr) return false;
  const auto it = std::find_if(k->Values.begin(), k->Values.end(),
                               [&](const auto& e) { return EqualsIgnoreCase(e.first, name); });
  if (it == k->Values.end()) return false;
  k->Values.erase(it);
  return true;
}

bool TRegHive::ClearValues(std::string_view key) {
  TKey* k = FindKey(NormalizeKey(key));
  if (k == nullptr) return false;
  // The key itself stays, now without values.
  k->Values.clear();
  return true;
}

bool TRegHive::DeleteKey(std::string_view key) {
  const std::string path = NormalizeKey(key);
  const size_t before = keys_.size();
  // The key and everything below it are removed, case-insensitively. Deleting "Software" removes
  // "Software\X" but not "Softwares", because of the backslash check.
  std::erase_if(keys_, [&](const TKey& k) {
    return EqualsIgnoreCase(k.Path, path) ||
           (k.Path.size() > path.size() && k.Path[path.size()] == '\\' &&
            EqualsIgnoreCase(std::string_view(k.Path).substr(0, path.size()), path));
  });
  return keys_.size() != before;
}

}  // namespace sonvera::platform
