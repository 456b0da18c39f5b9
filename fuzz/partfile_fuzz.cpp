// Feeds arbitrary bytes to the readers of the files sharded runs and quality side files leave:
// a compare part file and a quality file. Decoding must stay inside the buffer; whatever is
// accepted must encode to bytes that decode to the same thing.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "scan/ShardedBatch.h"
#include "store/TQualityFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sonvera;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TComparePart part;
  try {
    part.DecodeFrom(bytes);
    std::string encoded;
    part.EncodeTo(encoded);
    TComparePart again;
    again.DecodeFrom(encoded);
    std::string twice;
    again.EncodeTo(twice);
    if (twice != encoded || again.Sources != part.Sources || again.Rows != part.Rows) std::abort();
  } catch (const std::runtime_error&) {
    // refused: fine
  }
  TQualityFile quality;
  if (!quality.DecodeFrom(bytes)) {
    if (quality.Count() != 0) std::abort();  // a damaged file keeps nothing
    return 0;
  }
  const std::string encoded = quality.EncodeTo();
  TQualityFile again;
  if (!again.DecodeFrom(encoded) || again.EncodeTo() != encoded) std::abort();
  return 0;
}
