// Feeds arbitrary bytes to the readers of the files sharded runs and the cache's side files
// leave: a compare part file, a quality file and a record check file (each read as all three).
// Decoding must stay inside the buffer; whatever is accepted must encode to bytes that decode to
// the same thing.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "batch/ShardedBatch.h"
#include "store/TQualityFile.h"
#include "store/TRecordChecks.h"

namespace {

// A damaged side file keeps nothing; whatever one accepts encodes to bytes read back the same.
template <class TFile>
void SideFileRoundTrip(std::string_view bytes) {
  TFile file;
  if (!file.DecodeFrom(bytes)) {
    if (file.Count() != 0) std::abort();
    return;
  }
  const std::string encoded = file.EncodeTo();
  TFile again;
  if (!again.DecodeFrom(encoded) || again.EncodeTo() != encoded) std::abort();
}

}  // namespace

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
  SideFileRoundTrip<TQualityFile>(bytes);
  SideFileRoundTrip<TRecordChecks>(bytes);
  return 0;
}
