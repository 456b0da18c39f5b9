// Writes a generated recording (the test suites' material: a melody of tones whose pitches
// come from the seed, over a soft noise bed) as a WAV file, for scripts that need music without
// shipping any.
// Usage: write_recording OUT.wav SEED SECONDS
#include <cstdio>
#include <cstdlib>
#include <string>

#include "AudioFixtures.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s OUT.wav SEED SECONDS\n", argv[0]);
    return 2;
  }
  sonvera::test::WriteRecording(argv[1], uint32_t(std::strtoul(argv[2], nullptr, 10)),
                                std::strtod(argv[3], nullptr));
  return 0;
}
