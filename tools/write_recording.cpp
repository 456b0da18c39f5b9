// Writes a generated recording (the test suites' material: a melody of tones whose pitches
// come from the seed, over a soft noise bed) as a WAV file, for scripts that need music without
// shipping any.
// Usage: write_recording OUT.wav SEED SECONDS [START [GAIN_DB [FADE_IN]]]
// (a copy that starts START seconds into the music, GAIN_DB louder, fading in over FADE_IN s)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "AudioFixtures.h"

int main(int argc, char** argv) {
  if (argc < 4 || argc > 7) {
    std::fprintf(stderr, "usage: %s OUT.wav SEED SECONDS [START [GAIN_DB [FADE_IN]]]\n", argv[0]);
    return 2;
  }
  sonvera::test::TRecordingEdit edit;
  if (argc > 4) edit.Start = std::strtod(argv[4], nullptr);
  if (argc > 5) edit.GainDb = std::strtod(argv[5], nullptr);
  if (argc > 6) edit.FadeIn = std::strtod(argv[6], nullptr);
  sonvera::test::WriteRecording(argv[1], uint32_t(std::strtoul(argv[2], nullptr, 10)),
                                std::strtod(argv[3], nullptr), 0, edit);
  return 0;
}
