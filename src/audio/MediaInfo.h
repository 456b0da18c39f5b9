#pragma once

#include <cstddef>
#include <string>

#include "audio/TTagReader.h"

namespace sonvera {
class TDImage;
}

namespace sonvera::audio {

class TAudioStream;

// The entry points of the MediaInfo library's C interface that are bound by name when it is
// loaded (each null when the library does not export it). Wide-character variants; wchar_t is
// UTF-32 here.
struct TMediaInfoApi {
  void* (*New)() = nullptr;
  void (*Delete)(void*) = nullptr;
  size_t (*Open)(void*, const wchar_t*) = nullptr;
  void (*Close)(void*) = nullptr;
  const wchar_t* (*Inform)(void*, size_t) = nullptr;
  const wchar_t* (*GetI)(void*, int, size_t, size_t, int) = nullptr;
  const wchar_t* (*Get)(void*, int, size_t, const wchar_t*, int, int) = nullptr;
  const wchar_t* (*Option)(void*, const wchar_t*, const wchar_t*) = nullptr;
  size_t (*StateGet)(void*) = nullptr;
  size_t (*CountGet)(void*, int, size_t) = nullptr;
};

// The same ten entry points with the "MediaInfoA_" prefix: narrow texts (UTF-8 here). Bound for
// completeness; ReadFileInfo uses the wide ones, whose answers need no code page.
struct TMediaInfoApiA {
  void* (*New)() = nullptr;
  void (*Delete)(void*) = nullptr;
  size_t (*Open)(void*, const char*) = nullptr;
  void (*Close)(void*) = nullptr;
  const char* (*Inform)(void*, size_t) = nullptr;
  const char* (*GetI)(void*, int, size_t, size_t, int) = nullptr;
  const char* (*Get)(void*, int, size_t, const char*, int, int) = nullptr;
  const char* (*Option)(void*, const char*, const char*) = nullptr;
  size_t (*StateGet)(void*) = nullptr;
  size_t (*CountGet)(void*, int, size_t) = nullptr;
};

// Loads the MediaInfo library from path (at most once per process) and binds its functions;
// false when it cannot be loaded. Missing functions do not make the load fail.
bool LoadMediaInfoLibrary(const std::string& path);
// The program's own folder first, then the system library path ("libmediainfo.so.0").
bool LoadMediaInfoLibrary();
// The functions of the loaded library (all null when none is loaded).
const TMediaInfoApi& MediaInfoLibrary();
const TMediaInfoApiA& MediaInfoLibraryA();

// Fills the record's technical data and tags for the compare methods without fingerprints.
// ".m4p"/".m4r" files are measured with MediaInfo (api), others on the decode-only stream
// (null when it could not be opened: false). A zero duration answers false. The MediaInfo route
// throws std::runtime_error when the library or a function is missing or an answer is not a
// number; the caller skips the file then.
bool ReadFileInfo(const TAudioStream* stream, TDImage& record, const TTagReader& tags,
                  const TMediaInfoApi& api = MediaInfoLibrary());

}  // namespace sonvera::audio
