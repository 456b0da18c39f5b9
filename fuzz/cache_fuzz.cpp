// Feeds arbitrary ".idx"/".dat" pairs to the cache: the first two bytes give the index's
// length, the rest of the input is the index followed by the data file. Open, Lookup,
// LoadFingerPrint of every entry, a Store and a Save must stay inside their buffers.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "store/TFileRecord.h"
#include "store/TStorage.h"

namespace {

void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sonvera;
  if (size < 2) return 0;
  const size_t split = std::min<size_t>(size - 2, size_t(data[0] | data[1] << 8));
  const std::string dir = (::access("/dev/shm", W_OK) == 0 ? std::string("/dev/shm") : "/tmp") +
                          "/sonvera-cache-fuzz-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  WriteBytes(dir + "/c.idx", data + 2, split);
  WriteBytes(dir + "/c.dat", data + 2 + split, size - 2 - split);

  TStorage storage;
  storage.Open(dir + "/c.idx");
  for (const std::string& key : storage.Keys()) {
    if (const TCacheEntry* e = storage.Lookup(key)) (void)e->FileSize;
    TFileRecord record(key, false);
    storage.LoadFingerPrint(record);
  }
  TFileRecord fresh("/fuzz/new.mp3", true);
  storage.Store(fresh);
  if (!storage.Keys().empty()) {
    TFileRecord again(storage.Keys().front(), true);
    storage.Store(again);
  }
  try {
    storage.Save();
  } catch (const std::exception&) {
  }
  std::filesystem::remove_all(dir);
  return 0;
}
