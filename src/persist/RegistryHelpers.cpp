/*
 * Reads and writes single typed values below the program's registry root through TRegistry,
 * building the full key path on every call. Each reader fetches the value once and answers the
 * caller's default unless both the type and the byte length match exactly. Each writer wraps its
 * value in the matching TRegValue kind, so every value a writer stores reads back through the
 * reader of the same type.
 */
#include "persist/RegistryHelpers.h"

#include <bit>
#include <cstring>

#include "base/ByteCoding.h"
#include "base/ProgramValues.h"
#include "platform/Registry.h"

namespace sonvera {

using platform::TRegistry;
using platform::TRegValue;

namespace {

// Joins RegistryRoot() and the subkey with one backslash; an empty subkey gives the root followed
// by a trailing backslash.
std::string KeyPath(std::string_view subkey) {
  std::string path = RegistryRoot();
  path += '\\';
  path += subkey;
  return path;
}

std::optional<TRegValue> ReadValue(TRegistry& reg, std::string_view subkey, std::string_view name) {
  return reg.Read(KeyPath(subkey), name);
}

}  // namespace

bool ReadRegBool(TRegistry& reg, std::string_view subkey, std::string_view name, bool def) {
  const auto v = ReadValue(reg, subkey, name);
  // A DWORD whose data is not exactly 4 bytes counts as malformed and yields def rather than a
  // partial read.
  if (!v || v->Type != platform::REG_DWORD || v->Data.size() != 4) return def;
  return v->AsDword() != 0;
}

int32_t ReadRegInteger(TRegistry& reg, std::string_view subkey, std::string_view name,
                       int32_t def) {
  const auto v = ReadValue(reg, subkey, name);
  if (!v || v->Type != platform::REG_DWORD || v->Data.size() != 4) return def;
  // Reinterprets the unsigned DWORD, so 0xFFFFFFFF reads back as -1, undoing the cast in
  // WriteRegInteger.
  return static_cast<int32_t>(v->AsDword());
}

double ReadRegFloat(TRegistry& reg, std::string_view subkey, std::string_view name, double def) {
  const auto v = ReadValue(reg, subkey, name);
  if (!v || v->Type != platform::REG_BINARY || v->Data.size() != sizeof(double)) return def;
  // The 8 bytes are read as one integer and reinterpreted bit for bit, so a double written by
  // WriteRegFloat comes back exactly.
  return std::bit_cast<double>(GetLE<uint64_t>(v->Data.data()));
}

std::string ReadRegString(TRegistry& reg, std::string_view subkey, std::string_view name,
                          std::string_view def) {
  const auto v = ReadValue(reg, subkey, name);
  if (!v || !v->IsString()) return std::string(def);
  return v->AsString();
}

void WriteRegBool(TRegistry& reg, std::string_view subkey, std::string_view name, bool value) {
  reg.Write(KeyPath(subkey), name, TRegValue::Dword(value ? 1 : 0));
}

void WriteRegInteger(TRegistry& reg, std::string_view subkey, std::string_view name,
                     int32_t value) {
  // Negative values are stored as their two's-complement DWORD, e.g. -1 as 0xFFFFFFFF.
  reg.Write(KeyPath(subkey), name, TRegValue::Dword(static_cast<uint32_t>(value)));
}

void WriteRegFloat(TRegistry& reg, std::string_view subkey, std::string_view name, double value) {
  // The raw bits of the double go into a REG_BINARY of sizeof(double) bytes, the exact size
  // ReadRegFloat demands.
  std::vector<uint8_t> bytes(sizeof value);
  PutLE(bytes.data(), std::bit_cast<uint64_t>(value));
  reg.Write(KeyPath(subkey), name, TRegValue::Binary(std::move(bytes)));
}

void WriteRegString(TRegistry& reg, std::string_view subkey, std::string_view name,
                    std::string_view value) {
  reg.Write(KeyPath(subkey), name, TRegValue::String(value));
}

void ClearRegValues(TRegistry& reg, std::string_view subkey) {
  reg.ClearValues(KeyPath(subkey));
}

}  // namespace sonvera
