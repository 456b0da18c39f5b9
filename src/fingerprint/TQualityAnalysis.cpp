#include "fingerprint/TQualityAnalysis.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <utility>

#include "fingerprint/TFFT.h"

namespace sonvera {
namespace {

constexpr double kPassbandLowest = 0.93;   // of f0: where resamplers' default passbands end
constexpr int kWindowsWanted = 24;         // windows averaged over the 30 s
constexpr double kContentAboveFloor = 15;  // dB: a band this far above the floor is content
constexpr double kLeakage = 85;    // dB under the loudest band: the window's leakage, not content
constexpr double kSharpDrop = 25;  // dB: a cut falls at least this much ...
constexpr double kSharpWidthHz = 900;  // ... across about this width
constexpr double kBandHz = 86;         // the width of the bands levels are judged in
constexpr double kNearNyquist = 0.95;  // a cut above this share of Nyquist is the format's
// Anti-alias filters of genuine masters brought down from higher rates cut from about 0.9 of
// the Nyquist frequency up; lossy encoders cut there too. Below this only encoders do.
constexpr double kAntiAliasLowest = 0.88;
// Content that fades out below this share of the Nyquist frequency does not reach the format's
// limit: band-limited, not genuine.
constexpr double kReachesLimit = 0.9;
constexpr float kClipLevel = 0.999f;  // a sample this loud is clipped (its splatter hides a cut)
// Two channels within this of each other in every sample are one channel plus dither (3 steps
// of a 16-bit sample).
constexpr float kDitherSide = 3.0f / 32768;
// Music whose first 30 s hold only bass over a quiet broadband signal falls as steeply as a cut
// does; no lossy encoder worth the name cuts that low (below 4.4 kHz at 44.1 kHz).
constexpr double kLowestCut = 0.2;
constexpr double kAudibleRange = 80;  // dB under the loudest band: where fading content ends

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + ptrdiff_t(values.size() / 2), values.end());
  return values[values.size() / 2];
}

// The sample rates whose Nyquist frequency an upsampled file's content ends at.
constexpr int kLowerRates[] = {8000,  11025, 12000, 16000, 22050, 24000,
                               32000, 44100, 48000, 88200, 96000};

}  // namespace

std::vector<float> BlackmanHarris(int size) {
  std::vector<float> weights(size_t(std::max(0, size)));
  for (int i = 0; i < size; ++i) {
    const double a = 2 * std::numbers::pi * i / size;
    weights[size_t(i)] = float(0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) -
                               0.01168 * std::cos(3 * a));
  }
  return weights;
}

TQualityAnalysis::TQualityAnalysis(int sampleRate, int channels, bool lossless)
    : rate_(std::max(1, sampleRate)),
      channels_(std::max(1, channels)),
      lossless_(lossless || sampleRate > 48000),
      limit_(int64_t(kSeconds * rate_)),
      stride_(std::max<int64_t>(kWindow, limit_ / kWindowsWanted)),
      power_(kWindow / 2 + 1, 0.0),
      clean_(kWindow / 2 + 1, 0.0) {
  window_.resize(kWindow);
}

TQualityAnalysis::~TQualityAnalysis() = default;

void TQualityAnalysis::AddSamples(std::span<const float> interleaved) {
  const size_t frames = interleaved.size() / size_t(channels_);
  size_t f = 0;
  if (!sound_) {
    const auto loud =
        std::find_if(interleaved.begin(), interleaved.begin() + ptrdiff_t(frames) * channels_,
                     [](float x) { return std::fabs(x) > kSoundLevel; });
    f = size_t(loud - interleaved.begin()) / size_t(channels_);
    if (f >= frames) return;
    sound_ = true;
  }
  while (f < frames && taken_ < limit_) {
    const size_t left = std::min<size_t>(frames - f, size_t(limit_ - taken_));
    if (filled_ == 0 && taken_ < nextAt_) {  // between windows: only counted
      const size_t run = std::min<size_t>(left, size_t(nextAt_ - taken_));
      taken_ += int64_t(run);
      f += run;
      continue;
    }
    const size_t take = std::min(left, size_t(kWindow) - filled_);
    float* to = window_.data() + filled_;
    const float* p = interleaved.data() + f * size_t(channels_);
    float loudest = 0;
    if (channels_ == 2) {
      int64_t apart = 0;
      for (size_t i = 0; i < take; ++i) {
        const float l = p[2 * i], r = p[2 * i + 1];
        apart += std::fabs(l - r) > kDitherSide;
        loudest = std::max(loudest, std::max(std::fabs(l), std::fabs(r)));
        to[i] = (l + r) / 2;
      }
      sideFrames_ += apart;
      stereoFrames_ += int64_t(take);
    } else {
      for (size_t i = 0; i < take; ++i) {
        float sum = 0;
        for (int c = 0; c < channels_; ++c) {
          const float x = p[i * size_t(channels_) + size_t(c)];
          sum += x;
          loudest = std::max(loudest, std::fabs(x));
        }
        to[i] = sum / float(channels_);
      }
    }
    clipped_ = clipped_ || loudest >= kClipLevel;
    heard_ = heard_ || loudest > 0;
    filled_ += take;
    if (filled_ == size_t(kWindow)) {
      TakeWindow();
      filled_ = 0;
      nextAt_ += stride_;
    }
    taken_ += int64_t(take);
    f += take;
  }
}

size_t TQualityAnalysis::Unwanted(size_t frames) const {
  if (taken_ >= limit_) return frames;
  if (!sound_ || filled_ > 0) return 0;
  return size_t(std::clamp<int64_t>(nextAt_ - taken_, 0, int64_t(frames)));
}

size_t TQualityAnalysis::Skip(size_t frames) {
  const size_t skipped = Unwanted(frames);
  taken_ = std::min(limit_, taken_ + int64_t(skipped));
  return skipped;
}

void TQualityAnalysis::TakeWindow() {
  const bool clipped = std::exchange(clipped_, false);
  // Two real windows share one complex transform: the first as the real part, the second as
  // the imaginary part, their spectra parted again from its symmetry.
  if (pending_.Samples.empty()) {
    pending_ = {window_, clipped};
    return;
  }
  std::vector<double> pa(power_.size()), pb(power_.size());
  Spectra(pending_.Samples, window_, pa, pb);
  Keep(pa, pending_.Clipped);
  Keep(pb, clipped);
  pending_ = {};
}

void TQualityAnalysis::Spectra(std::span<const float> a, std::span<const float> b,
                               std::vector<double>& pa, std::vector<double>& pb) const {
  // One transform and one window for every file: made once (their tables cost as much as a
  // tenth of a file's analysis), read by every thread.
  static const TFFT fft(kWindow);
  static const std::vector<float> weights = BlackmanHarris(kWindow);
  std::vector<TFFT::TComplex> buffer(kWindow);
  for (size_t i = 0; i < size_t(kWindow); ++i)
    buffer[i] = {a[i] * weights[i], b.empty() ? 0.0f : b[i] * weights[i]};
  fft.Transform(buffer);
  for (size_t k = 0; k < pa.size(); ++k) {
    const TFFT::TComplex z = buffer[k], zc = std::conj(buffer[(kWindow - k) % kWindow]);
    pa[k] = double(std::norm((z + zc) * 0.5f));
    pb[k] = double(std::norm((z - zc) * 0.5f));
  }
}

namespace {
// Relative to a full-scale sine's peak bin, so that levels read as dBFS.
float Decibels(double power, int windows) {
  constexpr double kFullScale = double(TQualityAnalysis::kWindow) * TQualityAnalysis::kWindow / 16;
  return float(10 * std::log10(power / windows / kFullScale + 1e-30));
}
}  // namespace

void TQualityAnalysis::Keep(const std::vector<double>& power, bool clipped) {
  ++windows_;
  std::vector<double>& sum = clipped ? power_ : clean_;
  for (size_t k = 0; k < power.size(); ++k) sum[k] += power[k];
  if (clipped) return;
  ++cleanWindows_;
  eachPower_.emplace_back(power.begin(), power.end());
}

void TQualityAnalysis::AddIntegerBits(uint32_t orOfSamples, int storedBits, int declaredBits) {
  if (!sound_ || taken_ >= limit_) return;
  bitsOr_ |= orOfSamples;
  storedBits_ = storedBits;
  declaredBits_ = declaredBits;
}

std::vector<float> TQualityAnalysis::Average(bool clean) const {
  std::vector<double> power = clean_;
  if (!clean)
    for (size_t k = 0; k < power.size(); ++k) power[k] += power_[k];
  int windows = clean ? cleanWindows_ : windows_;
  if (!pending_.Samples.empty() && !(clean && pending_.Clipped)) {  // the odd one out
    std::vector<double> pa(power.size()), pb(power.size());
    Spectra(pending_.Samples, {}, pa, pb);
    for (size_t k = 0; k < power.size(); ++k) power[k] += pa[k];
    ++windows;
  }
  std::vector<float> db;
  if (windows == 0) return db;
  db.reserve(power.size());
  for (const double p : power) db.push_back(Decibels(p, windows));
  return db;
}

std::vector<float> TQualityAnalysis::SpectrumDb() const {
  return Average(false);
}

TQuality TQualityAnalysis::Result() const {
  TQuality q;
  const int windows = windows_ + (pending_.Samples.empty() ? 0 : 1);
  if (windows < 4) return q;  // too little sound to tell
  // Clipping splatters over the whole spectrum and hides a cut: judged on the clean windows
  // when enough of them are.
  const bool clean = cleanWindows_ >= 4 && cleanWindows_ * 4 >= windows;
  q = JudgeSpectrum(Average(clean), double(rate_) / kWindow, rate_, lossless_,
                    clean ? std::span<const std::vector<float>>(eachPower_)
                          : std::span<const std::vector<float>>());
  if (storedBits_ > 0 && bitsOr_ != 0) {
    int used = storedBits_ - std::countr_zero(bitsOr_);
    if (declaredBits_ > 0) used = std::min(used, declaredBits_);
    q.UsedBits = uint8_t(std::max(1, used));
  }
  // A copied channel is the same in every sample, or within dither of it.
  q.MonoAsStereo = channels_ == 2 && heard_ && sideFrames_ * 1000 <= stereoFrames_;
  return q;
}

namespace {

// Whether single windows show a lossy encoder at a cut at cutHz: in some windows with loud
// content under the cut, the band just under it is gone down to the floor above the cut (the
// encoder had no bits for it there), while an anti-alias filter passes that band in every
// window alike.
bool DroppedBands(std::span<const std::vector<float>> windowsPower, double binHz, double cutHz,
                  double nyquist) {
  const auto mean = [&](const std::vector<float>& power, double fromHz, double toHz) {
    const size_t a = size_t(std::max(1.0, fromHz / binHz));
    const size_t b = std::min(power.size(), std::max(a + 1, size_t(toHz / binHz)));
    double sum = 0;
    for (size_t k = a; k < b; ++k) sum += power[k];
    return Decibels(sum / double(b - a), 1);
  };
  const double floorTo = std::min(nyquist * 0.995, cutHz * 1.25);
  if (floorTo <= cutHz * 1.04) return false;  // no room above the cut to read the floor in
  int loud = 0, dropped = 0;
  for (const std::vector<float>& power : windowsPower) {
    const double floor = mean(power, cutHz * 1.04, floorTo);
    if (mean(power, 0.6 * cutHz, 0.8 * cutHz) < floor + 30) continue;  // too quiet to tell
    ++loud;
    if (mean(power, 0.93 * cutHz, 0.99 * cutHz) <= floor + 6) ++dropped;
  }
  return dropped >= 2 && dropped * 10 >= loud;
}

}  // namespace

TQuality JudgeSpectrum(std::span<const float> spectrumDb, double binHz, int sampleRate,
                       bool lossless, std::span<const std::vector<float>> windowsPower) {
  TQuality q;
  const double nyquist = sampleRate / 2.0;
  if (spectrumDb.size() < 16 || binHz <= 0) return q;
  // Band levels: the mean power of a few bins, DC left out.
  const size_t per = std::max<size_t>(1, size_t(std::lround(kBandHz / binHz)));
  std::vector<double> level;
  for (size_t start = 1; start + per <= spectrumDb.size(); start += per) {
    double sum = 0;
    for (size_t k = start; k < start + per; ++k) sum += std::pow(10.0, spectrumDb[k] / 10);
    level.push_back(10 * std::log10(sum / double(per) + 1e-30));
  }
  const auto upperEdge = [&](size_t band) {
    return std::min(nyquist, double(1 + (band + 1) * per) * binHz);
  };
  const auto bandAt = [&](double hz) {
    return std::min(level.size() - 1, size_t(std::max(0.0, hz / binHz - 1) / double(per)));
  };
  const size_t n = level.size();
  // The floor: the level just under the Nyquist frequency, where only noise or nothing is left
  // in a band-limited file (and content in a genuine one).
  std::vector<double> top(
      level.begin() + ptrdiff_t(bandAt(0.96 * nyquist)),
      level.begin() + ptrdiff_t(std::max(bandAt(0.96 * nyquist) + 1, bandAt(0.995 * nyquist))));
  // Under digital silence the floor is the window's leakage, which must not count as content.
  const double floor = std::max(
      Median(top), *std::max_element(level.begin(), level.end()) - kLeakage - kContentAboveFloor);
  const double peak = *std::max_element(level.begin(), level.end());
  // The highest band above a threshold with most of the kilohertz below it above it too (a
  // lone tone or a resampler's artefact at the top is no content): where the content ends; n
  // when there is none.
  const size_t span = std::max<size_t>(2, size_t(1000 / (double(per) * binHz)));
  const auto highestAbove = [&](double threshold) {
    for (size_t j = n - 1; j >= 1; --j) {
      if (level[j] <= threshold) continue;
      const size_t from = j + 1 >= span ? j + 1 - span : 0;
      const auto above =
          std::count_if(level.begin() + ptrdiff_t(from), level.begin() + ptrdiff_t(j + 1),
                        [&](double l) { return l > threshold; });
      if (size_t(above) * 4 >= (j + 1 - from) * 3) return j;
    }
    return n;
  };
  // The mean level of the bands between two frequencies.
  const auto meanLevel = [&](double fromHz, double toHz) {
    const size_t a = bandAt(fromHz), b = std::max(a + 1, bandAt(toHz));
    double sum = 0;
    for (size_t j = a; j < b && j < n; ++j) sum += level[j];
    return sum / double(std::min(b, n) - std::min(a, n - 1));
  };
  // The frequency where the content ends within that band, bin by bin.
  const auto endHz = [&](size_t band, double threshold) {
    if (band == n) return nyquist;
    for (size_t k = std::min(spectrumDb.size() - 1, 1 + (band + 1) * per); k > 1 + band * per; --k)
      if (spectrumDb[k - 1] > threshold) return std::min(nyquist, double(k) * binHz);
    return upperEdge(band);
  };
  q.Verdict = TQualityVerdict::None;
  const double edge = floor + kContentAboveFloor;
  const size_t cut = highestAbove(edge);
  const double cutHz = endHz(cut, edge);
  // Upsampled: the content ends at a lower rate's Nyquist frequency f0: right above f0 the
  // level lies far under the content below it, and higher up there is only the floor, or
  // mirror images of the content under f0 that the resampler's filter let through, far down.
  if (lossless)
    for (const int rate : kLowerRates) {
      const double f0 = rate / 2.0;
      if (rate >= sampleRate || f0 > 0.97 * nyquist) break;
      const double top = std::min(0.995 * nyquist, 1.95 * f0);
      const double under = meanLevel(0.85 * f0, 0.95 * f0);
      const auto loudest = [&](double fromHz, double toHz) {
        double most = -1e9;
        for (size_t j = bandAt(fromHz); j <= bandAt(std::max(fromHz, toHz)); ++j)
          most = std::max(most, level[j]);
        return most;
      };
      // The resampler's filter blocked everything right above f0 ...
      const bool blocked =
          under > edge && under - loudest(1.03 * f0, std::min(1.1 * f0, top)) >= kSharpDrop;
      // ... or let its mirror images through: a deep dip at f0, then the level rising again,
      // never as loud as the content. (Images near the Nyquist frequency raise the floor read
      // there, so the content under f0 need not stand above it.)
      double dip = 1e9;
      for (size_t j = bandAt(0.985 * f0); j <= bandAt(1.02 * f0); ++j)
        dip = std::min(dip, level[j]);
      const bool images = dip <= under - 40 &&
                          loudest(1.02 * f0, std::min(1.15 * f0, top)) >= dip + 15 &&
                          loudest(1.02 * f0, top) <= loudest(0.85 * f0, 0.98 * f0) - 8;
      // A block alone must sit where a resampler's passband ends, a little under f0: a lossy
      // encoder's cut may lie at f0 itself, or lower (Opus cuts at 20 kHz, 0.91 of 22.05 kHz,
      // in every 48 kHz file); 32 kHz is a source of the 48 kHz family only.
      if (!images && (!blocked || cutHz > 0.98 * f0 || cutHz < kPassbandLowest * f0 ||
                      (rate == 32000 && sampleRate % 16000 != 0)))
        continue;
      // Higher up only the floor; where f0 lies close under the Nyquist frequency, a filter's
      // block reaches the floor right above f0 (an anti-alias filter's slope does not).
      const bool room = 1.2 * f0 < top;
      const size_t from = bandAt(room ? 1.2 * f0 : 1.03 * f0), to = std::max(from + 1, bandAt(top));
      const auto quiet =
          std::count_if(level.begin() + ptrdiff_t(from), level.begin() + ptrdiff_t(to),
                        [&](double l) { return l <= edge; });
      // An encoder's cut near f0 (Opus at 20 kHz in a 48 kHz file) leaves bands dropped in
      // single windows under it; a resampler's passband does not.
      if (((!room && images) || size_t(quiet) * 10 >= (to - from) * 9) &&
          (images || !DroppedBands(windowsPower, binHz, cutHz, nyquist))) {
        q.Verdict = TQualityVerdict::Upsampled;
        double bandwidth = std::min(f0, cutHz);
        if (!blocked) {
          // The images raised the floor the cut was read against: the content ends where the
          // level under f0 first stands clear of the dip.
          size_t j = bandAt(f0);
          while (j > 0 && level[j] <= dip + kContentAboveFloor) --j;
          bandwidth = std::min(f0, endHz(j, dip + kContentAboveFloor));
        }
        q.BandwidthHz = uint32_t(std::lround(bandwidth));
        return q;
      }
    }
  // Sharp: the content just below the cut stands far above the level just above it.
  bool sharp = false;
  if (cut < n && cutHz < kNearNyquist * nyquist && cutHz >= kLowestCut * nyquist) {
    const size_t reach = std::max<size_t>(2, size_t(kSharpWidthHz / 2 / (double(per) * binHz)));
    double below = 0, above = 0;
    size_t nb = 0, na = 0;
    for (size_t j = cut >= 2 * reach ? cut - 2 * reach : 0; j + reach <= cut; ++j, ++nb)
      below += level[j];
    for (size_t j = cut + reach; j < std::min(n, cut + 2 * reach); ++j, ++na) above += level[j];
    sharp = nb > 0 && na > 0 && below / double(nb) - above / double(na) >= kSharpDrop;
  }
  if (!sharp) {
    // No cut: the content fades. It ends where it falls to the floor, or where it is lost far
    // under the music when the top of the spectrum holds content (or broadband noise) itself.
    const double fade = std::min(edge, peak - kAudibleRange);
    q.BandwidthHz = uint32_t(std::lround(std::max(cutHz, endHz(highestAbove(fade), fade))));
    // Genuine only where the content was measured to reach the format's limit.
    if (lossless)
      q.Verdict = q.BandwidthHz >= kReachesLimit * nyquist ? TQualityVerdict::Genuine
                                                           : TQualityVerdict::BandLimited;
    return q;
  }
  q.BandwidthHz = uint32_t(std::lround(cutHz));
  if (!lossless) return q;
  // Where an anti-alias filter may have cut, only dropped bands tell an encoder.
  q.Verdict =
      cutHz < kAntiAliasLowest * nyquist || DroppedBands(windowsPower, binHz, cutHz, nyquist)
          ? TQualityVerdict::LossyOrigin
          : TQualityVerdict::Unsure;
  return q;
}

}  // namespace sonvera
