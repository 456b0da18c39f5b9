#pragma once

#include <QElapsedTimer>

#include <memory>

namespace sonvera::audio {
class TAudioStream;
}

namespace sonvera::ui {

// Where the preview's sound goes: the desktop's audio device, or (without one, and in tests)
// a null output that only lets time pass as playing would.
class IAudioOutput {
 public:
  virtual ~IAudioOutput() = default;
  // Plays the stream from its current position; offsetSeconds is that position.
  virtual void Start(audio::TAudioStream& stream, double offsetSeconds) = 0;
  virtual void Suspend() = 0;
  virtual void Resume() = 0;
  virtual void Stop() = 0;
  // Seconds into the stream played so far.
  virtual double PlayedSeconds() const = 0;
  // True once everything has been played.
  virtual bool Finished() const = 0;
  virtual void SetVolume(float volume) = 0;
};

// The null output: time passes in real time, the samples go nowhere.
class TNullAudioOutput : public IAudioOutput {
 public:
  void Start(audio::TAudioStream& stream, double offsetSeconds) override;
  void Suspend() override;
  void Resume() override;
  void Stop() override;
  double PlayedSeconds() const override;
  bool Finished() const override;
  void SetVolume(float) override {}

 private:
  QElapsedTimer clock_;
  double offset_ = 0, length_ = 0, pausedAt_ = -1;
  bool running_ = false;
};

// The desktop's audio device when there is one, else the null output.
std::unique_ptr<IAudioOutput> MakeAudioOutput();

}  // namespace sonvera::ui
