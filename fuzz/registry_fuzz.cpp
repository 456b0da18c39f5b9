// Feeds arbitrary bytes to the ".reg" reader. Whatever it reads must write out and read back
// as the same hive.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/Registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using sonvera::platform::TRegHive;
  const TRegHive hive =
      TRegHive::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  const TRegHive again = TRegHive::Parse(hive.Format());
  if (!(again == hive)) std::abort();
  return 0;
}
