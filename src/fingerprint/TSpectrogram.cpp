/*
 * Builds a spectrogram picture of the first 30 s of sound. AddSamples mixes each frame to mono,
 * skips leading frames at or below kSoundLevel, and then counts frames of sound. When a column's
 * start is reached, it fills a window of kWindow samples; TakeColumn transforms that window and
 * stores the loudest bin power for each row. Result scales every cell to dB against the loudest
 * cell, with -140 dB as the floor.
 */
#include "fingerprint/TSpectrogram.h"

#include <algorithm>
#include <cmath>

#include "fingerprint/TFFT.h"
#include "fingerprint/TQualityAnalysis.h"

namespace sonvera {
namespace {

constexpr float kFloorDb = -140;

}  // namespace

TSpectrogramBuilder::TSpectrogramBuilder(int sampleRate, int channels, int columns, int rows)
    : rate_(std::max(1, sampleRate)),
      channels_(std::max(1, channels)),
      columns_(std::max(1, columns)),
      rows_(std::max(1, rows)),
      stride_(std::max<int64_t>(1, int64_t(30.0 * rate_) / columns_)),
      weights_(BlackmanHarris(kWindow)),
      power_(size_t(rows_) * size_t(columns_), 0.0f),
      fft_(std::make_unique<TFFT>(kWindow)) {
  window_.reserve(kWindow);
}

TSpectrogramBuilder::~TSpectrogramBuilder() = default;

void TSpectrogramBuilder::AddSamples(std::span<const float> interleaved) {
  const size_t frames = interleaved.size() / size_t(channels_);
  for (size_t f = 0; f < frames && !Done(); ++f) {
    const float* p = interleaved.data() + f * size_t(channels_);
    float sum = 0;
    for (int c = 0; c < channels_; ++c) sum += p[c];
    const float mono = sum / float(channels_);
    if (!sound_) {
      if (std::fabs(mono) <= kSoundLevel) continue;
      sound_ = true;
    }
    // A column's window starts every stride frames.
    if (!window_.empty() || taken_ >= int64_t(column_) * stride_) {
      window_.push_back(mono);
      if (window_.size() == size_t(kWindow)) {
        TakeColumn();
        window_.clear();
      }
    }
    ++taken_;
  }
}

void TSpectrogramBuilder::TakeColumn() {
  const std::span<TFFT::TComplex> buffer = fft_->Buffer();
  for (int i = 0; i < kWindow; ++i)
    buffer[size_t(i)] = {window_[size_t(i)] * weights_[size_t(i)], 0.0f};
  fft_->Transform(buffer);
  const int bins = kWindow / 2;
  for (int row = 0; row < rows_; ++row) {
    // The kWindow / 2 = 1024 bins are split evenly over the rows: with 256 rows, row r takes bins
    // 4r to 4r+3. With more rows than bins, each row still gets at least one bin.
    const int from = row * bins / rows_, to = std::max(from + 1, (row + 1) * bins / rows_);
    float loudest = 0;
    for (int k = from; k < to; ++k) loudest = std::max(loudest, std::norm(buffer[size_t(k)]));
    power_[size_t(row) * size_t(columns_) + size_t(column_)] = loudest;
  }
  ++column_;
}

TSpectrogram TSpectrogramBuilder::Result() const {
  TSpectrogram s;
  s.SampleRate = rate_;
  s.Columns = columns_;
  s.Rows = rows_;
  // With no column taken, Db stays empty, so the picture reads as Empty().
  if (column_ == 0) return s;
  const float top = *std::max_element(power_.begin(), power_.end());
  s.Db.resize(power_.size());
  for (size_t i = 0; i < power_.size(); ++i)
    s.Db[i] =
        power_[i] > 0 && top > 0 ? std::max(kFloorDb, 10 * std::log10(power_[i] / top)) : kFloorDb;
  return s;
}

}  // namespace sonvera
