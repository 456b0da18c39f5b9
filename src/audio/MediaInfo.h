#pragma once

#include <cstddef>
#include <string>

#include "audio/TTagReader.h"

namespace sonvera {
class TFileRecord;
}

namespace sonvera::audio {

class TAudioStream;

// The entry points of the MediaInfo library's C interface that are bound by name when it is
// loaded (each null when the library does not export it), for one character type: wchar_t
// (UTF-32 here) for the "MediaInfo_" functions, char (UTF-8) for the "MediaInfoA_" ones.
// ReadFileInfo uses the wide ones, whose answers need no code page; the narrow ones are bound
// as the library offers them.
template <class Char>
struct TMediaInfoFunctions {
  void* (*New)() = nullptr;
  void (*Delete)(void*) = nullptr;
  size_t (*Open)(void*, const Char*) = nullptr;
  void (*Close)(void*) = nullptr;
  const Char* (*Inform)(void*, size_t) = nullptr;
  const Char* (*GetI)(void*, int, size_t, size_t, int) = nullptr;
  const Char* (*Get)(void*, int, size_t, const Char*, int, int) = nullptr;
  const Char* (*Option)(void*, const Char*, const Char*) = nullptr;
  size_t (*StateGet)(void*) = nullptr;
  size_t (*CountGet)(void*, int, size_t) = nullptr;
};
using TMediaInfoApi = TMediaInfoFunctions<wchar_t>;
using TMediaInfoApiA = TMediaInfoFunctions<char>;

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
bool ReadFileInfo(const TAudioStream* stream, TFileRecord& record, const TTagReader& tags,
                  const TMediaInfoApi& api = MediaInfoLibrary());

}  // namespace sonvera::audio
