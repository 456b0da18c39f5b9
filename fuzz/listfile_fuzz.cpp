// Feeds arbitrary bytes to the list-file reader of the batch run: any bytes split into lines
// without line breaks in them.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "batch/ListFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto lines =
      sonvera::SplitListText(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const std::string& line : lines)
    if (line.find_first_of("\r\n") != std::string::npos) std::abort();
  return 0;
}
