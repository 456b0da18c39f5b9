// The window while a scan of a few thousand files runs: the 100 ms progress display must keep
// ticking and the event loop must stay free. Reports the longest gap between two progress
// displays and the longest time the event loop was held (a 10 ms timer's worst lateness).
// Usage: window_responsiveness [FILES]   (default 3000; offscreen, no display needed)
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "AudioFixtures.h"
#include "TestSupport.h"
#include "audio/TAudioStream.h"
#include "platform/Registry.h"
#include "ui/MessageBoxes.h"
#include "ui/TFolderPanel.h"
#include "ui/TMainForm.h"

namespace {

namespace fs = std::filesystem;

// Answers every question with Yes and closes every dialog (the summary) at once.
class TQuietBoxes : public sonvera::ui::IMessageBoxes {
 public:
  sonvera::ui::TBoxAnswer Show(QWidget*, sonvera::ui::TBoxKind, const QString&,
                               const QString&) override {
    return sonvera::ui::TBoxAnswer::Yes;
  }
  int Exec(QDialog&) override { return QDialog::Accepted; }
};

// Thirty melodies (8 kHz mono, 31 s: shorter files are not fingerprinted), copied until there
// are `count` files.
void MakeLibrary(const std::string& folder, int count) {
  fs::create_directories(folder);
  constexpr int kMelodies = 30;
  for (int m = 0; m < kMelodies; ++m) {
    const auto samples = sonvera::test::Synthesize(8000, 1, 31.0, [m](int, double t) {
      const int note = int(t / 0.4);
      const double f = 200.0 + 37.0 * ((m * 7 + note * (m + 3)) % 23);
      return float(0.4 * std::sin(2 * M_PI * f * t) + 0.2 * std::sin(2 * M_PI * 1.5 * f * t));
    });
    sonvera::test::WriteWav(folder + "m" + std::to_string(m) + ".wav", 8000, 1, 16, samples);
  }
  for (int i = kMelodies; i < count; ++i)
    fs::copy_file(folder + "m" + std::to_string(i % kMelodies) + ".wav",
                  folder + "c" + std::to_string(i) + ".wav");
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::max(30, std::atoi(argv[1])) : 3000;
  sonvera::test::TTempDir tmp;
  fs::create_directories(tmp / "home/Documents");
  setenv("HOME", (tmp / "home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (tmp / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  if (!sonvera::audio::InitAudioLibrary()) return 1;
  const std::string music = tmp / "music/";
  MakeLibrary(music, files);

  TQuietBoxes boxes;
  sonvera::ui::SetMessageBoxes(&boxes);
  sonvera::platform::TRegistry registry(tmp / "user.reg");
  sonvera::ui::TMainForm form(registry);
  form.show();
  form.Folders().AddFolderToList(QString::fromStdString(music));
  form.findChild<QComboBox*>("DBComboBox")->setCurrentIndex(0);  // no cache: every file decoded

  QElapsedTimer clock;
  std::vector<qint64> ticks;
  QObject::connect(&form, &sonvera::ui::TMainForm::ProgressShown,
                   [&] { ticks.push_back(clock.elapsed()); });
  qint64 lastBeat = 0, worstLateness = 0;
  QTimer beat;
  beat.setTimerType(Qt::PreciseTimer);
  QObject::connect(&beat, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    worstLateness = std::max(worstLateness, now - lastBeat - 10);
    lastBeat = now;
  });

  clock.start();
  beat.start(10);
  form.ActionStartScanExecute();
  while (form.Scanning())
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  const qint64 total = clock.elapsed();
  beat.stop();

  qint64 longestGap = 0;
  for (size_t i = 1; i < ticks.size(); ++i)
    longestGap = std::max(longestGap, ticks[i] - ticks[i - 1]);
  std::printf("files: %d, scan: %.2f s, groups: %zu\n", files, double(total) / 1000.0,
              form.Finder().Groups().size());
  std::printf("progress displays: %zu, longest gap between two: %lld ms (every 100 ms asked)\n",
              ticks.size(), static_cast<long long>(longestGap));
  std::printf("longest event-loop stall beyond a 10 ms timer: %lld ms\n",
              static_cast<long long>(worstLateness));
  sonvera::ui::SetMessageBoxes(nullptr);
  return 0;
}
