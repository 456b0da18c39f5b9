#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace sonvera {

class TFFT;

// A picture of a file's first 30 s of sound: levels in dB (0 at the loudest cell) over time
// (columns) and frequency (rows, row 0 at 0 Hz, the last at the Nyquist frequency).
struct TSpectrogram {
  int SampleRate = 0;
  int Columns = 0, Rows = 0;
  std::vector<float> Db;  // row-major: Db[row * Columns + column]
  float At(int row, int column) const { return Db[size_t(row) * size_t(Columns) + size_t(column)]; }
  bool Empty() const { return Db.empty(); }
};

// Builds a spectrogram from interleaved samples at the file's rate, fed in blocks of any size:
// leading silence skipped, then one windowed FFT per column, spread over 30 s of sound; a row
// keeps the loudest of its bins (so that narrow lines stay visible).
class TSpectrogramBuilder {
 public:
  static constexpr int kWindow = 2048;
  TSpectrogramBuilder(int sampleRate, int channels, int columns = 480, int rows = 256);
  ~TSpectrogramBuilder();
  TSpectrogramBuilder(const TSpectrogramBuilder&) = delete;
  TSpectrogramBuilder& operator=(const TSpectrogramBuilder&) = delete;

  void AddSamples(std::span<const float> interleaved);
  bool Done() const { return column_ >= columns_; }
  // The picture so far (the columns not reached are at the bottom of the scale).
  TSpectrogram Result() const;

 private:
  void TakeColumn();

  int rate_, channels_, columns_, rows_;
  int64_t stride_;     // frames from one column's window to the next
  int64_t taken_ = 0;  // frames of sound seen
  int column_ = 0;
  bool sound_ = false;
  std::vector<float> window_, weights_;
  std::vector<float> power_;  // rows x columns, linear
  std::unique_ptr<TFFT> fft_;
};

}  // namespace sonvera
