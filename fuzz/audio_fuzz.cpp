// Feeds arbitrary bytes to the audio layer as a file: the first byte picks the extension
// (and so the decoder family), the rest is the file. Opening, reading through the 8 kHz
// mixer and seeking a playable stream must end cleanly for any content.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/TAudioStream.h"
#include "audio/TMixer.h"

namespace {

const char* const kExtensions[] = {".mp3", ".wav",  ".ogg", ".aiff", ".aif", ".mp2", ".mp1",
                                   ".mpa", ".flac", ".wma", ".wv",   ".mpc", ".aac", ".mp4",
                                   ".ac3", ".m4a",  ".m4p", ".m4r",  ".ape", ".tta"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sonvera::audio::InitAudioLibrary();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sonvera::audio;
  if (size < 1) return 0;
  const char* ext = kExtensions[data[0] % (sizeof kExtensions / sizeof *kExtensions)];
  const std::string dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  const std::string path = dir + "/sonvera-audio-fuzz-" + std::to_string(::getpid()) + ext;
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
  } else {
    return 0;
  }
  TAudioError error;
  if (auto info = TAudioStream::Open(path, kFlagsInfo, error)) {
    (void)BitResolution(info->Info());
    (void)info->BytesToSeconds(info->Length());
  }
  if (auto stream = TAudioStream::Open(path, kFlagsFingerprint, error)) {
    TMixer mixer(std::move(stream));
    std::vector<uint8_t> block(kMaxReadBytes);
    for (int i = 0; i < 16 && mixer.GetData(block.data(), kMaxReadBytes) > 0; ++i) {
    }
  }
  if (auto play = TAudioStream::Open(path, kFlagsPlayFloat, error)) {
    std::vector<uint8_t> block(4096);
    play->SetVolume(0.5f);
    play->GetData(block.data(), 4096);
    if (play->Length() > 0) play->SetPosition(play->Length() / 2 / 8 * 8);
    play->GetData(block.data(), 4096);
  }
  ::unlink(path.c_str());
  return 0;
}
