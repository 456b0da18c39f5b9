/*
 * Plays one file through an IAudioOutput fed from a decoded stream. Play opens the stream and
 * hands it to Restart, which moves the stream to a second and starts the output there; seeking,
 * rewind and forward all go through Restart too. The paused flag outlives a restart, so a jump
 * made while paused stays silent.
 */
#include "ui/TPreviewPlayer.h"

#include <algorithm>

#include "audio/TAudioStream.h"
#include "ui/PathText.h"

namespace sonvera::ui {
namespace {

constexpr double kStepSeconds = 5.0;

}  // namespace

TPreviewPlayer::TPreviewPlayer(std::unique_ptr<IAudioOutput> output, QObject* parent)
    : QObject(parent), output_(std::move(output)) {}

TPreviewPlayer::~TPreviewPlayer() {
  Stop();
}

bool TPreviewPlayer::Play(const QString& path, double fromSeconds) {
  Stop();
  audio::TAudioError error{};
  stream_ = audio::TAudioStream::Open(QStringToPath(path), audio::kFlagsPlayFloat, error);
  if (!stream_) return false;
  file_ = path;
  paused_ = false;
  // A start outside 0..Length falls back to 0: fromSeconds 300 on a 200 s file plays from 0, and
  // so does any start when Length reports 0.
  Restart(fromSeconds >= 0 && fromSeconds < Length() ? fromSeconds : 0);
  return true;
}

void TPreviewPlayer::Restart(double seconds) {
  stream_->SetPosition(stream_->SecondsToBytes(seconds));
  output_->Start(*stream_, seconds);
  // Starting the output makes it play, so a restart while paused suspends it again, leaving
  // PauseResume's state intact.
  if (paused_) output_->Suspend();
}

void TPreviewPlayer::Stop() {
  output_->Stop();
  stream_.reset();
  file_.clear();
  paused_ = false;
}

void TPreviewPlayer::PauseResume() {
  if (!stream_) return;
  if (paused_)
    output_->Resume();
  else
    output_->Suspend();
  paused_ = !paused_;
}

// Also while paused: the new place is where Resume goes on.
void TPreviewPlayer::Rewind() {
  if (!stream_) return;
  Restart(std::max(0.0, Position() - kStepSeconds));
}

void TPreviewPlayer::Forward() {
  if (!stream_) return;
  const double to = Position() + kStepSeconds;
  // For example, at 197 s of a 200 s file the target 202 is not below 200, so the position stays.
  if (to < Length()) Restart(to);  // within the last 5 s nothing happens
}

void TPreviewPlayer::SeekTo(double seconds) {
  if (stream_) Restart(std::clamp(seconds, 0.0, std::max(0.0, Length())));
}

void TPreviewPlayer::SetVolume(float volume) {
  volume_ = std::clamp(volume, 0.0f, 1.0f);
  output_->SetVolume(volume_);
}

double TPreviewPlayer::Position() const {
  return stream_ ? output_->PlayedSeconds() : 0;
}

double TPreviewPlayer::Length() const {
  return stream_ && stream_->Length() > 0 ? stream_->BytesToSeconds(stream_->Length()) : 0;
}

bool TPreviewPlayer::Ended() const {
  // A paused player never counts as ended, so the position timer leaves it alone.
  return stream_ && !paused_ && output_->Finished();
}

}  // namespace sonvera::ui
