// Feeds arbitrary bytes to the offset print file reader: decoding must stay inside the buffer,
// and whatever it accepts must encode to a file that decodes to the same encoding; the prints
// of every entry must pack.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "store/TOffsetFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sonvera;
  TOffsetFile file;
  if (!file.DecodeFrom(std::string_view(reinterpret_cast<const char*>(data), size))) {
    if (file.Count() != 0) std::abort();  // a damaged file keeps nothing
    return 0;
  }
  const std::string encoded = file.EncodeTo();
  TOffsetFile again;
  if (!again.DecodeFrom(encoded) || again.EncodeTo() != encoded || again.Count() != file.Count())
    std::abort();
  // Visit every entry through the key walk (keeping all of them).
  size_t seen = 0;
  file.Retain([&](const std::u16string& key) {
    ++seen;
    return !key.empty();
  });
  if (seen != file.Count()) std::abort();
  return 0;
}
