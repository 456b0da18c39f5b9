/*
 * Wraps a source stream's decoder in a sample reader that yields 8000 Hz mono float. It can also
 * hook a quality tap onto the decoded frames. GetData reads through that reader and keeps a failed
 * read's error for LastError.
 */
#include "audio/TMixer.h"

#include "audio/TAudioStream.h"
#include "audio/TDecoder.h"
#include "audio/TQualityTap.h"
#include "audio/TSampleReader.h"

namespace sonvera::audio {

// source_ is declared before reader_, so it is already set when the reader takes its decoder.
TMixer::TMixer(std::unique_ptr<TAudioStream> source)
    : source_(std::move(source)),
      reader_(std::make_unique<TSampleReader>(source_->Decoder(), AV_SAMPLE_FMT_FLT, kRate, 1)) {}

TMixer::~TMixer() = default;

void TMixer::MeasureQuality() {
  quality_ = std::make_unique<TQualityTap>(source_->Decoder());
  // The reader calls the tap with each decoded frame, and Quality reads the tap's result.
  reader_->AddFrameTap([tap = quality_.get()](const AVFrame& frame) { (*tap)(frame); });
}

void TMixer::AddFrameTap(std::function<void(const AVFrame&)> tap) {
  reader_->AddFrameTap(std::move(tap));
}

TQuality TMixer::Quality() const {
  return quality_ ? quality_->Result() : TQuality{};
}

int64_t TMixer::GetData(void* buffer, uint32_t length) {
  TAudioError error;
  const int64_t n = reader_->Read(static_cast<uint8_t*>(buffer), length, error);
  // lastError_ changes only on failure, so it still holds the last failure after later successful
  // reads.
  if (n < 0) lastError_ = error;
  return n;
}

}  // namespace sonvera::audio
