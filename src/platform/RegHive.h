#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sonvera::platform {

// Value types, numbered as the classic registry numbers them.
enum TRegType : uint32_t {
  REG_NONE = 0,
  REG_SZ = 1,
  REG_EXPAND_SZ = 2,
  REG_BINARY = 3,
  REG_DWORD = 4,
};

// One value. Data holds REG_SZ/REG_EXPAND_SZ as UTF-8 without terminator, REG_DWORD as
// four little-endian bytes, everything else as its raw bytes.
struct TRegValue {
  uint32_t Type = REG_NONE;
  std::vector<uint8_t> Data;

  static TRegValue Dword(uint32_t value);
  static TRegValue Binary(std::vector<uint8_t> bytes);
  static TRegValue String(std::string_view text);

  bool IsString() const { return Type == REG_SZ || Type == REG_EXPAND_SZ; }
  std::string AsString() const { return {Data.begin(), Data.end()}; }
  // The stored DWORD; only meaningful when Type == REG_DWORD and Data has 4 bytes.
  uint32_t AsDword() const;
  bool operator==(const TRegValue&) const = default;
};

// A hive held in memory: keys by path ("Software\Velorin\Sonvera\Settings"), each with its
// values in insertion order. Key paths and value names compare ignoring ASCII case, as the
// registry does. Text form: the ".reg" export syntax (see Parse).
class TRegHive {
 public:
  // Reads the ".reg" text ("Windows Registry Editor Version 5.00" or "REGEDIT4" header;
  // UTF-8, or UTF-16 LE with byte-order mark). Keys of HKEY_CURRENT_USER are kept, other hives
  // ignored. Value data: "text" (\\ and \" escaped), dword:XXXXXXXX, hex:.., hex(N):..
  // (continued over lines ending in "\"). A text without the header reads as an empty hive;
  // a line that does not parse is skipped. Never throws on any input except allocation failure.
  static TRegHive Parse(std::string_view text);
  // The ".reg" text of the hive; Parse(Format()) gives an equal hive.
  std::string Format() const;

  static std::string NormalizeKey(std::string_view path);

  bool HasKey(std::string_view key) const;
  const TRegValue* Find(std::string_view key, std::string_view name) const;
  std::vector<std::string> ValueNames(std::string_view key) const;
  std::vector<std::string> KeyNames() const;
  void CreateKey(std::string_view key);
  void Set(std::string_view key, std::string_view name, TRegValue value);
  bool DeleteValue(std::string_view key, std::string_view name);
  // Deletes every value of the key; false when the key does not exist.
  bool ClearValues(std::string_view key);
  // Deletes the key and all keys below it; false when it does not exist.
  bool DeleteKey(std::string_view key);

  bool operator==(const TRegHive&) const = default;

 private:
  struct TKey {
    std::string Path;
    std::vector<std::pair<std::string, TRegValue>> Values;
    bool operator==(const TKey&) const = default;
  };
  TKey* FindKey(std::string_view normalized);
  const TKey* FindKey(std::string_view normalized) const;
  TKey& MakeKey(std::string_view normalized);

  std::vector<TKey> keys_;
};

}  // namespace sonvera::platform
