#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <type_traits>

namespace sonvera {

// Fixed-width little-endian integers in byte buffers, whatever the host's byte order: the one
// coding of every stored format (cache, fingerprint stream and compact forms, project length,
// registry values).

template <std::integral T>
T GetLE(const uint8_t* p) {
  using U = std::make_unsigned_t<T>;
  U u = 0;
  for (size_t i = 0; i < sizeof(T); ++i) u = U(u | U(p[i]) << (8 * i));
  return T(u);
}

template <std::integral T>
void PutLE(uint8_t* p, T value) {
  using U = std::make_unsigned_t<T>;
  const U u = U(value);
  for (size_t i = 0; i < sizeof(T); ++i) p[i] = uint8_t(u >> (8 * i));
}

template <std::integral T>
void AppendLE(std::string& out, T value) {
  uint8_t bytes[sizeof(T)];
  PutLE(bytes, value);
  out.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

}  // namespace sonvera
