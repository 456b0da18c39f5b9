#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "fingerprint/TQuality.h"

namespace sonvera {

// Leading samples of the sound pictures and the quality analysis below this level are silence
// (-78 dBFS).
constexpr float kSoundLevel = 1.0f / 8192;

// The 4-term Blackman-Harris window of `size` weights: its side lobes lie 92 dB down, so that
// a cut stays sharp in a spectrum instead of leaking far above it.
std::vector<float> BlackmanHarris(int size);

// Measures a file's true quality from its decoded samples at their own rate, as the load
// decodes them (no second decode): an averaged power spectrum of the first 30 s of sound (a
// sample of windows spread over them, enough for a steady average at a small cost), the energy
// of the channels' difference, and the bits integer samples use. Feed it blocks of any size.
class TQualityAnalysis {
 public:
  static constexpr int kWindow = 4096;  // samples per spectrum window
  static constexpr double kSeconds = 30;

  // lossless: the file's format keeps every sample (its verdict then says where it came from);
  // so does a sample rate above 48 kHz.
  TQualityAnalysis(int sampleRate, int channels, bool lossless);
  ~TQualityAnalysis();
  TQualityAnalysis(const TQualityAnalysis&) = delete;
  TQualityAnalysis& operator=(const TQualityAnalysis&) = delete;

  // Interleaved samples at the file's rate. Leading silence is skipped; after 30 s of sound
  // further samples change nothing.
  void AddSamples(std::span<const float> interleaved);
  // Whether any of the next `frames` frames is looked at; when not, Skip them instead of
  // converting them for AddSamples (most frames lie between the sampled windows).
  bool Wants(size_t frames) const { return Unwanted(frames) < frames; }
  // How many of the next `frames` frames come before the first one looked at.
  size_t Unwanted(size_t frames) const;
  // Counts the unwanted frames at the start of the next `frames` as passed; answers how many.
  size_t Skip(size_t frames);
  // Integer samples as decoded: the OR of their bit patterns, the bits of one sample as stored
  // (16 or 32), and the bits the format declares (24 for a 24-bit file decoded to 32).
  void AddIntegerBits(uint32_t orOfSamples, int storedBits, int declaredBits);
  bool Done() const { return taken_ >= limit_; }

  TQuality Result() const;
  // The averaged power spectrum in dB (bins of sampleRate / kWindow Hz from 0); empty before
  // a window was taken.
  std::vector<float> SpectrumDb() const;

 private:
  struct TWindow {
    std::vector<float> Samples;
    bool Clipped = false;
  };
  void TakeWindow();
  // The power spectra of window a and (when given) window b; one transform for both.
  void Spectra(std::span<const float> a, std::span<const float> b, std::vector<double>& pa,
               std::vector<double>& pb) const;
  void Keep(const std::vector<double>& power, bool clipped);
  // The averaged spectrum (dB) of the windows without clipped samples when there are enough
  // of them, else of all.
  std::vector<float> Average(bool clean) const;

  int rate_, channels_;
  bool lossless_;
  int64_t limit_;              // frames in 30 s
  int64_t taken_ = 0;          // frames of sound seen
  int64_t nextAt_ = 0;         // the frame where the next sampled window starts
  int64_t stride_;             // frames from one sampled window to the next
  bool sound_ = false;         // past the leading silence
  std::vector<float> window_;  // the mono samples of the window being filled ...
  size_t filled_ = 0;          // ... so far
  bool clipped_ = false;       // the window being filled holds a clipped sample
  std::vector<double> power_;  // summed power per bin of the windows with clipped samples ...
  std::vector<double> clean_;  // ... and of the others
  int windows_ = 0, cleanWindows_ = 0;
  std::vector<std::vector<float>> eachPower_;  // each unclipped window's power spectrum
  TWindow pending_;                            // a full window waiting for its partner
  bool heard_ = false;                         // a window held a sample that was not zero
  int64_t stereoFrames_ = 0;                   // frames of two channels looked at ...
  int64_t sideFrames_ = 0;  // ... and those whose channels differ by more than dither
  uint32_t bitsOr_ = 0;
  int storedBits_ = 0, declaredBits_ = 0;
};

// The verdict and bandwidth an averaged power spectrum shows (dB per bin of binHz, from 0 Hz
// to the Nyquist frequency): the highest frequency whose level stands clearly above the floor
// at the top of the spectrum; a cut is sharp when the level falls from the content to that
// floor within about a kilohertz. The floor may be digital silence or a 16-bit noise floor.
// windowsPower: the power spectra of single windows (as summed for the average), where a lossy
// encoder's cut shows as windows whose top band it dropped (an anti-alias filter's cut stays
// where it is).
TQuality JudgeSpectrum(std::span<const float> spectrumDb, double binHz, int sampleRate,
                       bool lossless, std::span<const std::vector<float>> windowsPower = {});

}  // namespace sonvera
