#pragma once

#include <QObject>
#include <QString>

#include <memory>

#include "ui/AudioOutput.h"

namespace sonvera::audio {
class TAudioStream;
}

namespace sonvera::ui {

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

}  // namespace sonvera::ui
