/*
 * Loads the MediaInfo shared library at run time, binds its C functions by name, and fills a file
 * record's technical data, size and tags. For .m4p and .m4r files, ReadFileInfo takes channels,
 * duration, bit rate, sample rate and bit depth from MediaInfo's audio-stream answers. For every
 * other extension it takes them from an already opened stream. Size and tags are then read the
 * same way for both. The bound functions live in one process-wide object whose mutex guards
 * loading, while the accessors read its tables without taking the lock.
 */
#include "audio/MediaInfo.h"

#include <dlfcn.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "audio/TAudioStream.h"
#include "base/TextCodec.h"
#include "platform/Files.h"
#include "platform/KnownFolders.h"
#include "store/TFileRecord.h"

namespace sonvera::audio {
namespace {

// Arguments to MediaInfo's Get: the audio stream kind, the text form of the answer, and lookup of
// the parameter by name.
constexpr int kStreamAudio = 2;
constexpr int kInfoText = 1;
constexpr int kInfoName = 0;

struct TLibrary {
  std::mutex Lock;
  void* Handle = nullptr;
  TMediaInfoApi Api;
  TMediaInfoApiA ApiA;
};

TLibrary& Library() {
  // A function-local static is built once, thread-safely, on first use.
  static TLibrary library;
  return library;
}

template <class F>
void Bind(void* handle, const std::string& name, F& slot) {
  // dlsym gives null for a symbol the library lacks, so a missing function leaves its slot null
  // rather than failing the load.
  slot = reinterpret_cast<F>(::dlsym(handle, name.c_str()));
}

// The ten functions of one character type, in the library's order.
template <class Char>
void BindAll(void* handle, const std::string& prefix, TMediaInfoFunctions<Char>& f) {
  Bind(handle, prefix + "New", f.New);
  Bind(handle, prefix + "Delete", f.Delete);
  Bind(handle, prefix + "Open", f.Open);
  Bind(handle, prefix + "Close", f.Close);
  Bind(handle, prefix + "Inform", f.Inform);
  Bind(handle, prefix + "GetI", f.GetI);
  Bind(handle, prefix + "Get", f.Get);
  Bind(handle, prefix + "Option", f.Option);
  Bind(handle, prefix + "State_Get", f.StateGet);
  Bind(handle, prefix + "Count_Get", f.CountGet);
}

// A decimal answer of MediaInfo: digits, optionally followed by a fraction, which is cut off
// (newer MediaInfo versions write durations as "215000.000"). Empty answers give nullopt.
std::optional<long long> Decimal(const wchar_t* answer, const char* parameter) {
  if (answer == nullptr || *answer == L'\0') return std::nullopt;
  long long value = 0;
  const wchar_t* p = answer;
  for (; *p >= L'0' && *p <= L'9'; ++p) {
    value = value * 10 + (*p - L'0');
    // Stopping past 2^40 keeps the sum from overflowing; such a value then fails the range check
    // below and throws.
    if (value > (1LL << 40)) break;
  }
  bool ok = p != answer && value <= (1LL << 40);
  // Digits after one decimal point are skipped, so "215000.000" gives 215000. Anything else left
  // over (a sign, a space or a second point) throws, and "-5" fails because no digit starts it.
  if (ok && *p == L'.') {
    for (++p; *p >= L'0' && *p <= L'9'; ++p) {
    }
  }
  if (!ok || *p != L'\0')
    throw std::runtime_error(std::string("MediaInfo gave a value that is not a number for \"") +
                             parameter + "\".");
  return value;
}

// The name MediaInfo is given for a file: absolute and without repeated slashes, so no part of
// it can read as a URL ("http://...", which MediaInfo would fetch). Empty for something that
// exists but is no regular file (a FIFO would block, a folder would be listed).
std::string LocalFileName(const std::string& path) {
  const platform::TFileKind kind = platform::StatusOf(path).Kind;
  if (kind != platform::TFileKind::Missing && kind != platform::TFileKind::Regular) return {};
  const std::string absolute = platform::AbsolutePath(path);
  std::string name;
  // Falls back to the path as given when AbsolutePath yields nothing. Runs of slashes collapse to
  // one, so "/music//a.m4p" becomes "/music/a.m4p" and no "//" remains.
  for (char c : absolute.empty() ? path : absolute)
    if (c != '/' || name.empty() || name.back() != '/') name += c;
  return name;
}

struct THandle {
  const TMediaInfoApi& Api;
  void* Handle;
  // Closes and deletes the MediaInfo handle when it leaves scope, including when a Decimal answer
  // throws.
  ~THandle() {
    if (Handle == nullptr) return;
    Api.Close(Handle);
    Api.Delete(Handle);
  }
};

void ReadWithMediaInfo(TFileRecord& r, const TMediaInfoApi& api) {
  // Only these five functions are used below, so only they are checked.
  if (!api.New || !api.Delete || !api.Open || !api.Close || !api.Get)
    throw std::runtime_error("The MediaInfo library is not available.");
  const THandle mi{api, api.New()};
  if (mi.Handle == nullptr) throw std::runtime_error("The MediaInfo library cannot start.");
  // An unopened file gives empty answers.
  const std::string name = LocalFileName(r.FullPath());
  if (!name.empty()) api.Open(mi.Handle, Utf8ToWide(name).c_str());
  // With no usable name every query gives null, so Decimal gives nullopt and the fields below keep
  // their values, except BitsPerSample.
  auto get = [&](const wchar_t* parameter) -> const wchar_t* {
    if (name.empty()) return nullptr;
    return api.Get(mi.Handle, kStreamAudio, 0, parameter, kInfoText, kInfoName);
  };
  if (auto v = Decimal(get(L"Channel(s)"), "Channel(s)")) r.Channels = uint8_t(*v);
  // Duration comes in milliseconds (215000 becomes 215 s, fraction dropped); BitRate comes in
  // bit/s and is rounded to the nearest kbit/s (320400 gives 320).
  if (auto v = Decimal(get(L"Duration"), "Duration")) r.Duration = uint32_t(*v / 1000);
  if (auto v = Decimal(get(L"BitRate"), "BitRate"))
    r.BitRate = uint32_t(std::nearbyint(double(*v) / 1000));
  if (auto v = Decimal(get(L"SamplingRate"), "SamplingRate")) r.SampleRate = uint32_t(*v);
  const auto depth = Decimal(get(L"BitDepth"), "BitDepth");
  // When no bit depth is reported, 16 bits are recorded.
  r.BitsPerSample = depth ? uint32_t(*depth) : 16;
}

}  // namespace

bool LoadMediaInfoLibrary(const std::string& path) {
  TLibrary& lib = Library();
  std::lock_guard lock(lib.Lock);
  // The handle is kept for the process: a later call binds again but ignores path once a library
  // is loaded.
  if (lib.Handle == nullptr) lib.Handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib.Handle == nullptr) return false;
  BindAll(lib.Handle, "MediaInfo_", lib.Api);
  BindAll(lib.Handle, "MediaInfoA_", lib.ApiA);
  return true;
}

bool LoadMediaInfoLibrary() {
  // The copy beside the executable is tried before the system search path.
  return LoadMediaInfoLibrary(platform::ExecutableFolder() + "libmediainfo.so.0") ||
         LoadMediaInfoLibrary("libmediainfo.so.0");
}

const TMediaInfoApi& MediaInfoLibrary() {
  return Library().Api;
}

const TMediaInfoApiA& MediaInfoLibraryA() {
  return Library().ApiA;
}

bool ReadFileInfo(const TAudioStream* stream, TFileRecord& r, const TTagReader& tagReader,
                  const TMediaInfoApi& api) {
  // The extension comparison ignores case.
  const std::string ext = AsciiLower(r.Extension);
  if (ext == ".m4p" || ext == ".m4r") {
    ReadWithMediaInfo(r, api);
  } else {
    if (stream == nullptr) return false;
    r.Channels = uint8_t(stream->Info().Channels);
    r.BitsPerSample = BitResolution(stream->Info());
    r.SampleRate = uint32_t(stream->Frequency());
    r.Duration = LengthSeconds(*stream);
    // A stream whose length is unknown or under one second counts as unreadable, which also keeps
    // BitRateOf from dividing by zero.
    if (r.Duration == 0) return false;
    r.BitRate = BitRateOf(r.FileSize, r.Duration);
  }
  int64_t size = 0;
  int32_t date = 0;
  // Only the size is stored; the date that ReadFileStamp also gives is dropped.
  ReadFileStamp(r.FullPath(), size, date);
  r.FileSize = size;
  const TTagReader::TTags tags = tagReader.Read(r.FullPath());
  r.Title = tags.Title;
  r.Artist = tags.Artist;
  r.Album = tags.Album;
  return true;
}

}  // namespace sonvera::audio
