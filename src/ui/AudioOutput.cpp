/*
 * Plays a preview stream either through Qt's audio sink or through a null output that only keeps
 * time. MakeAudioOutput picks the sink on the default device, unless the environment variable is
 * set or no device exists. On the sink path the stream is wrapped in a read-only sequential device
 * that the sink pulls float samples from, and PlayedSeconds adds the sink's processed time to the
 * offset given at Start. The null path measures wall-clock time from Start, capped at the stream's
 * length, and freezes it while suspended.
 */
#include "ui/AudioOutput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>

#include <algorithm>

#include "audio/TAudioStream.h"

namespace sonvera::ui {
namespace {

// The stream as a device the audio sink pulls its bytes from.
class TStreamDevice : public QIODevice {
 public:
  explicit TStreamDevice(audio::TAudioStream& stream) : stream_(stream) {
    open(QIODevice::ReadOnly);
  }
  bool isSequential() const override { return true; }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    // Each pull asks the stream for at most 32768 bytes, whatever the sink requests, so the count
    // always fits the uint32_t the stream takes.
    const int64_t n = stream_.GetData(data, uint32_t(std::min<qint64>(maxSize, 32768)));
    // A negative count from the stream becomes 0, so the sink gets nothing this time and asks
    // again instead of ending.
    return n > 0 ? n : (n == 0 ? -1 : 0);  // -1 tells the sink the stream has ended
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  audio::TAudioStream& stream_;
};

// The desktop's audio device through Qt's audio sink.
class TSinkOutput : public IAudioOutput {
 public:
  explicit TSinkOutput(QAudioDevice device) : device_(std::move(device)) {}

  void Start(audio::TAudioStream& stream, double offsetSeconds) override {
    // Stopping first means a second Start drops the old sink and device before new ones read the
    // stream.
    Stop();
    QAudioFormat format;
    format.setSampleRate(int(stream.Frequency()));
    format.setChannelCount(int(stream.Info().Channels));
    format.setSampleFormat(QAudioFormat::Float);
    offset_ = offsetSeconds;
    source_ = std::make_unique<TStreamDevice>(stream);
    sink_ = std::make_unique<QAudioSink>(device_, format);
    // The kept volume goes to each new sink, so a SetVolume made while stopped still takes effect.
    sink_->setVolume(volume_);
    sink_->start(source_.get());
  }
  void Suspend() override {
    if (sink_) sink_->suspend();
  }
  void Resume() override {
    if (sink_) sink_->resume();
  }
  void Stop() override {
    if (sink_) sink_->stop();
    // The sink is reset before the device it reads from.
    sink_.reset();
    source_.reset();
  }
  double PlayedSeconds() const override {
    // Example: Start at 12.5 s with 3,000,000 microseconds processed gives 15.5 s.
    return sink_ ? offset_ + double(sink_->processedUSecs()) / 1e6 : offset_;
  }
  bool Finished() const override {
    return sink_ && (sink_->state() == QAudio::IdleState || sink_->state() == QAudio::StoppedState);
  }
  void SetVolume(float volume) override {
    volume_ = volume;
    if (sink_) sink_->setVolume(volume);
  }

 private:
  QAudioDevice device_;
  std::unique_ptr<TStreamDevice> source_;
  std::unique_ptr<QAudioSink> sink_;
  double offset_ = 0;
  float volume_ = 1;
};

}  // namespace

void TNullAudioOutput::Start(audio::TAudioStream& stream, double offsetSeconds) {
  offset_ = offsetSeconds;
  // A stream without a length gives 0 s, so a running null output is Finished at once.
  length_ = stream.Length() > 0 ? stream.BytesToSeconds(stream.Length()) : 0;
  pausedAt_ = -1;
  running_ = true;
  clock_.start();
}

void TNullAudioOutput::Suspend() {
  // A second Suspend keeps the time of the first.
  if (running_ && pausedAt_ < 0) pausedAt_ = PlayedSeconds();
}

void TNullAudioOutput::Resume() {
  if (pausedAt_ < 0) return;
  // Play goes on from the paused time with a fresh clock: paused at 4.2 s, then 1.5 s later, it
  // reports 5.7 s.
  offset_ = pausedAt_;
  pausedAt_ = -1;
  clock_.restart();
}

void TNullAudioOutput::Stop() {
  running_ = false;
}

double TNullAudioOutput::PlayedSeconds() const {
  // After Stop, time stays at the offset of the last Start or Resume, not where it stopped.
  if (!running_) return offset_;
  if (pausedAt_ >= 0) return pausedAt_;
  return std::min(length_, offset_ + double(clock_.elapsed()) / 1000.0);
}

bool TNullAudioOutput::Finished() const {
  return running_ && pausedAt_ < 0 && PlayedSeconds() >= length_;
}

std::unique_ptr<IAudioOutput> MakeAudioOutput() {
  // SONVERA_NULL_AUDIO=1 keeps a machine's speakers quiet (the tests set it).
  if (qEnvironmentVariableIntValue("SONVERA_NULL_AUDIO") == 1)
    return std::make_unique<TNullAudioOutput>();
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull()) return std::make_unique<TNullAudioOutput>();
  return std::make_unique<TSinkOutput>(device);
}

}  // namespace sonvera::ui
