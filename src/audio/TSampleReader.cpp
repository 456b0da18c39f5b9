/*
 * Pulls decoded frames one at a time, passes each to the frame taps in its own rate and format,
 * converts it into the byte buffer pending_ and hands out whole sample frames from there, with
 * offset_ marking how much of pending_ was already handed out. Read drives Pull until enough bytes
 * wait or the stream ends. SeekTo clears that state and refills it from the first frame that
 * reaches the target. A decoding failure is kept in failed_ and reported only once the bytes
 * converted before it have all been read.
 */
#include "audio/TSampleReader.h"

#include <algorithm>
#include <cstring>

namespace sonvera::audio {

TSampleReader::TSampleReader(TDecoder& decoder, AVSampleFormat format, int rate, int channels)
    : decoder_(decoder),
      converter_(format, rate, channels),
      frameBytes_(converter_.OutFrameBytes(decoder.Channels())) {
  pending_.reserve(64 * 1024);
}

// Decodes one more frame into pending_; false when nothing more will come.
bool TSampleReader::Pull(TAudioError& error) {
  // Once ended, the decoder is not asked again; only SeekTo clears ended_.
  if (ended_) return false;
  const AVFrame* frame = decoder_.Next(error);
  if (frame == nullptr) {
    ended_ = true;
    if (error != TAudioError::Ok) {
      failed_ = error;
      return false;
    }
    // A null frame makes the converter flush what it still holds, so the last samples of a
    // resampled stream are not lost; returning true lets Read take them.
    converter_.Convert(nullptr, pending_);  // the resampler's tail
    return true;
  }
  for (const TFrameTap& tap : taps_) tap(*frame);
  if (!converter_.Convert(frame, pending_)) {
    ended_ = true;
    failed_ = error = TAudioError::Decode;
    return false;
  }
  return true;
}

int64_t TSampleReader::Read(uint8_t* buffer, uint32_t length, TAudioError& error) {
  error = TAudioError::Ok;
  // For example, with frameBytes_ 8 a length of 100 becomes 96.
  length -= length % uint32_t(frameBytes_);
  if (length == 0) return 0;
  // Bytes already read are dropped only when the rest cannot cover the request, so the buffer is
  // not shifted on every call.
  if (offset_ > 0 && pending_.size() - offset_ < length) {
    pending_.erase(pending_.begin(), pending_.begin() + ptrdiff_t(offset_));
    offset_ = 0;
  }
  TAudioError pullError = TAudioError::Ok;
  while (pending_.size() - offset_ < length && Pull(pullError)) {
  }
  // Whole sample frames only; a partial one at the very end is dropped.
  size_t available = pending_.size() - offset_;
  available -= available % size_t(frameBytes_);
  const size_t n = std::min<size_t>(length, available);
  if (n == 0) {
    if (failed_ != TAudioError::Ok) {
      error = failed_;
      return -1;
    }
    return 0;
  }
  std::memcpy(buffer, pending_.data() + offset_, n);
  offset_ += n;
  return int64_t(n);
}

bool TSampleReader::SeekTo(int64_t target) {
  if (!decoder_.Seek(target)) return false;
  converter_.Reset();
  pending_.clear();
  offset_ = 0;
  ended_ = false;
  failed_ = TAudioError::Ok;
  TAudioError error;
  for (;;) {
    const AVFrame* frame = decoder_.Next(error);
    if (frame == nullptr) {
      ended_ = true;
      failed_ = error;
      return true;  // at (or past) the end: nothing more to read
    }
    // A frame without a known start is taken to begin at the target.
    const int64_t start = decoder_.FrameStart() < 0 ? target : decoder_.FrameStart();
    if (start + frame->nb_samples <= target) continue;
    if (!converter_.Convert(frame, pending_)) return false;
    if (start < target) {
      // For example, with a frame starting at 1000, a target of 1024 and 4-byte frames, 96 bytes
      // are skipped; min keeps offset_ within pending_.
      const size_t skip = std::min(pending_.size(), size_t(target - start) * size_t(frameBytes_));
      offset_ = skip;
    }
    return true;
  }
}

}  // namespace sonvera::audio
