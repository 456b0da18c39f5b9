#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sonvera {

namespace platform {
class TRegistry;
}

// One value at a time below RegistryRoot() + "\" + subkey. Reads answer the default when the
// key or value is missing or has the wrong type or size: bool and int need a REG_DWORD (any
// non-zero is true), float an 8-byte REG_BINARY double, text a REG_SZ. Writes create the key
// when missing and are skipped silently when the hive cannot be written.
bool ReadRegBool(platform::TRegistry& reg, std::string_view subkey, std::string_view name,
                 bool def);
int32_t ReadRegInteger(platform::TRegistry& reg, std::string_view subkey, std::string_view name,
                       int32_t def);
double ReadRegFloat(platform::TRegistry& reg, std::string_view subkey, std::string_view name,
                    double def);
std::string ReadRegString(platform::TRegistry& reg, std::string_view subkey, std::string_view name,
                          std::string_view def);

void WriteRegBool(platform::TRegistry& reg, std::string_view subkey, std::string_view name,
                  bool value);
void WriteRegInteger(platform::TRegistry& reg, std::string_view subkey, std::string_view name,
                     int32_t value);
void WriteRegFloat(platform::TRegistry& reg, std::string_view subkey, std::string_view name,
                   double value);
void WriteRegString(platform::TRegistry& reg, std::string_view subkey, std::string_view name,
                    std::string_view value);
// Deletes every value of the subkey; nothing happens when it does not exist.
void ClearRegValues(platform::TRegistry& reg, std::string_view subkey);

}  // namespace sonvera
