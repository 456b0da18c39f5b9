#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/ByteCoding.h"

namespace sonvera {

// Reads a stored format front to back: little-endian integers and UTF-16 keys from bytes, every
// read checked against what is left. A read that does not fit consumes nothing and says so, so
// that each reader decides what a short or damaged file means (throw, stop, keep what came
// before).
class TByteCursor {
 public:
  explicit TByteCursor(std::string_view bytes, size_t at = 0)
      : bytes_(bytes), at_(at <= bytes.size() ? at : bytes.size()) {}

  size_t At() const { return at_; }
  size_t Left() const { return bytes_.size() - at_; }
  bool AtEnd() const { return at_ == bytes_.size(); }
  // The bytes read since `from`.
  std::string_view Since(size_t from) const { return bytes_.substr(from, at_ - from); }

  // The next n bytes, or null (nothing read) when fewer are left.
  const uint8_t* Take(size_t n) {
    if (n > Left()) return nullptr;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes_.data() + at_);
    at_ += n;
    return p;
  }
  template <std::integral T>
  bool Get(T& value) {
    const uint8_t* p = Take(sizeof(T));
    if (p != nullptr) value = GetLE<T>(p);
    return p != nullptr;
  }
  // A key of `size` bytes of UTF-16 code units (an even count); false when short or odd.
  bool GetUtf16(size_t size, std::u16string& key) {
    if (size % 2 != 0) return false;
    const uint8_t* p = Take(size);
    if (p == nullptr) return false;
    key.assign(size / 2, u'\0');
    for (size_t k = 0; k < key.size(); ++k) key[k] = char16_t(GetLE<uint16_t>(p + 2 * k));
    return true;
  }

 private:
  std::string_view bytes_;
  size_t at_;
};

}  // namespace sonvera
