#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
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

// FNV-1a of bytes: the checks that let a reader tell a torn or damaged record (side files, part
// files) from a whole one.
template <std::unsigned_integral T>
requires(sizeof(T) == 4 || sizeof(T) == 8) T Fnv1a(std::string_view bytes) {
  T h = sizeof(T) == 4 ? T(2166136261u) : T(14695981039346656037ull);
  const T prime = sizeof(T) == 4 ? T(16777619u) : T(1099511628211ull);
  for (const char c : bytes) {
    h ^= uint8_t(c);
    h *= prime;
  }
  return h;
}
inline uint32_t Fnv1a32(std::string_view bytes) {
  return Fnv1a<uint32_t>(bytes);
}
inline uint64_t Fnv1a64(std::string_view bytes) {
  return Fnv1a<uint64_t>(bytes);
}

}  // namespace sonvera
