#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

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

// One file played at a time for listening to duplicates: play, pause and resume, stop, 5 s back
// and forward, seeking, volume, and what the position is.
class TPreviewPlayer : public QObject {
  Q_OBJECT

 public:
  explicit TPreviewPlayer(std::unique_ptr<IAudioOutput> output, QObject* parent = nullptr);
  ~TPreviewPlayer() override;

  // Opens and plays the file from the start (or from the given second, when it lies within
  // the file); false when it cannot be played (nothing plays then).
  bool Play(const QString& path, double fromSeconds = 0);
  void Stop();
  void PauseResume();
  void Rewind();   // 5 s back, not before the start
  void Forward();  // 5 s on, unless that is past the end
  void SeekTo(double seconds);
  // Gain 0..1.
  void SetVolume(float volume);
  float Volume() const { return volume_; }

  bool HasStream() const { return stream_ != nullptr; }
  bool Playing() const { return stream_ && !paused_; }
  bool Paused() const { return stream_ && paused_; }
  QString File() const { return file_; }
  double Position() const;  // seconds
  double Length() const;    // seconds
  // Whether the output has played everything (the position timer then stops the player).
  bool Ended() const;

 private:
  void Restart(double seconds);

  std::unique_ptr<IAudioOutput> output_;
  std::unique_ptr<audio::TAudioStream> stream_;
  QString file_;
  bool paused_ = false;
  float volume_ = 1;
};

// "Total Time: 3:05" / "Position: 0:07" for a number of seconds.
QString TimeText(const QString& prefix, int seconds);

}  // namespace sonvera::ui
