/*
 * Measures a file's quality, and optionally a spectrogram, by opening it decode-only in its native
 * format and pulling blocks through a mixer whose quality tap sees the samples. A frame tap
 * converts decoded frames to floats for the spectrogram builder. The loop ends when every wanted
 * result is done, at end of data, on a read error, or when stopped() is true, which returns with
 * neither quality nor error.
 */
#include "audio/FileQuality.h"

#include <memory>
#include <vector>

#include "audio/FFmpegPtr.h"
#include "audio/TAudioStream.h"
#include "audio/TMixer.h"
#include "audio/TQualityTap.h"

namespace sonvera::audio {

TFileSound MeasureFile(const std::string& path, bool withPicture,
                       const std::function<bool()>& stopped) {
  TFileSound sound;
  try {
    TAudioError error = TAudioError::Ok;
    std::unique_ptr<TAudioStream> stream = TAudioStream::Open(path, kFlagsInfo, error);
    if (!stream) {
      sound.Error = AudioErrorText(error);
      return sound;
    }
    // Channels and rate are read here because the stream is moved into the mixer on the next line.
    const int channels = int(stream->Info().Channels);
    const int rate = int(stream->Frequency());
    TMixer mixer(std::move(stream));
    mixer.MeasureQuality();
    std::unique_ptr<TSpectrogramBuilder> picture;
    std::vector<float> samples;
    if (withPicture) {
      picture = std::make_unique<TSpectrogramBuilder>(rate, channels);
      mixer.AddFrameTap([&](const AVFrame& frame) {
        uint32_t bits = 0;
        int storedBits = 0;
        // Frames whose channel count differs from the stream's, or that cannot be converted, are
        // skipped.
        if (!picture->Done() && frame.ch_layout.nb_channels == channels &&
            FrameToFloats(frame, channels, samples, bits, storedBits))
          picture->AddSamples(samples);
      });
    }
    // 16384 floats make a 64 KiB request per read.
    std::vector<float> block(16384);
    for (;;) {
      if (stopped()) return sound;
      if (mixer.QualityTap()->Done() && (!picture || picture->Done())) break;
      const int64_t n = mixer.GetData(block.data(), uint32_t(block.size() * sizeof(float)));
      if (n < 0) {
        sound.Error = AudioErrorText(mixer.LastError());
        return sound;
      }
      if (n == 0) break;
    }
    sound.Quality = mixer.Quality();
    if (picture) sound.Spectrogram = picture->Result();
    // Reaching the end of data before quality could be measured is reported as an error.
    if (!sound.Quality.Measured() && sound.Error.empty()) sound.Error = "too little sound";
  } catch (const std::exception& e) {
    sound.Error = e.what();
  }
  return sound;
}

}  // namespace sonvera::audio
