#include "audio/FormatTable.h"

#include <array>
#include <initializer_list>
#include <string>

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavformat/avformat.h>
}

#include "shell/TextCodec.h"

namespace sonvera::audio {
namespace {

struct TExtensionRow {
  std::string_view Extension;
  std::span<const TCreator> Creators;
};

constexpr TCreator kGeneral[] = {TCreator::General};
constexpr TCreator kFlac[] = {TCreator::Flac};
constexpr TCreator kWma[] = {TCreator::Wma};
constexpr TCreator kWv[] = {TCreator::WavPack};
constexpr TCreator kMpc[] = {TCreator::Musepack};
constexpr TCreator kAac[] = {TCreator::Aac};
constexpr TCreator kMp4[] = {TCreator::Mp4};
constexpr TCreator kAc3[] = {TCreator::Ac3};
constexpr TCreator kM4a[] = {TCreator::Mp4, TCreator::Alac, TCreator::Aac};
constexpr TCreator kApe[] = {TCreator::Ape};
constexpr TCreator kTta[] = {TCreator::Tta};

constexpr TExtensionRow kTable[] = {
    {".mp3", kGeneral}, {".wav", kGeneral}, {".ogg", kGeneral}, {".aiff", kGeneral},
    {".aif", kGeneral}, {".mp2", kGeneral}, {".mp1", kGeneral}, {".mpa", kGeneral},
    {".flac", kFlac},   {".wma", kWma},     {".wv", kWv},       {".mpc", kMpc},
    {".aac", kAac},     {".mp4", kMp4},     {".ac3", kAc3},     {".m4a", kM4a},
    {".m4p", kM4a},     {".m4r", kM4a},     {".ape", kApe},     {".tta", kTta},
};

bool IsFormat(const void* inputFormat, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (inputFormat == av_find_input_format(name)) return true;
  return false;
}

bool IsCodec(int codecId, std::initializer_list<AVCodecID> ids) {
  for (AVCodecID id : ids)
    if (codecId == id) return true;
  return false;
}

}  // namespace

std::string ExtensionOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return AsciiLower(path.substr(dot));
}

std::span<const TCreator> CreatorsForExtension(std::string_view extension) {
  std::string ext = AsciiLower(extension);
  if (!ext.empty() && ext[0] != '.') ext.insert(ext.begin(), '.');
  for (const TExtensionRow& row : kTable)
    if (row.Extension == ext) return row.Creators;
  return {};
}

bool CreatorAccepts(TCreator creator, const void* fmt, int codec) {
  switch (creator) {
    case TCreator::General:
      return (IsFormat(fmt, {"mp3"}) &&
              IsCodec(codec, {AV_CODEC_ID_MP1, AV_CODEC_ID_MP2, AV_CODEC_ID_MP3})) ||
             IsFormat(fmt, {"wav", "aiff"}) ||
             (IsFormat(fmt, {"ogg"}) && IsCodec(codec, {AV_CODEC_ID_VORBIS}));
    case TCreator::Flac:
      return IsFormat(fmt, {"flac", "ogg"}) && IsCodec(codec, {AV_CODEC_ID_FLAC});
    case TCreator::Wma:
      return IsFormat(fmt, {"asf"}) &&
             IsCodec(codec, {AV_CODEC_ID_WMAV1, AV_CODEC_ID_WMAV2, AV_CODEC_ID_WMAPRO,
                             AV_CODEC_ID_WMALOSSLESS, AV_CODEC_ID_WMAVOICE});
    case TCreator::WavPack:
      return IsFormat(fmt, {"wv"}) && IsCodec(codec, {AV_CODEC_ID_WAVPACK});
    case TCreator::Musepack:
      return IsFormat(fmt, {"mpc", "mpc8"}) &&
             IsCodec(codec, {AV_CODEC_ID_MUSEPACK7, AV_CODEC_ID_MUSEPACK8});
    case TCreator::Aac:
      return IsFormat(fmt, {"aac"}) && IsCodec(codec, {AV_CODEC_ID_AAC});
    case TCreator::Mp4:
      return IsFormat(fmt, {"mov"}) && IsCodec(codec, {AV_CODEC_ID_AAC});
    case TCreator::Alac:
      return IsFormat(fmt, {"mov"}) && IsCodec(codec, {AV_CODEC_ID_ALAC});
    case TCreator::Ac3:
      return IsFormat(fmt, {"ac3", "eac3"}) && IsCodec(codec, {AV_CODEC_ID_AC3, AV_CODEC_ID_EAC3});
    case TCreator::Ape:
      return IsFormat(fmt, {"ape"}) && IsCodec(codec, {AV_CODEC_ID_APE});
    case TCreator::Tta:
      return IsFormat(fmt, {"tta"}) && IsCodec(codec, {AV_CODEC_ID_TTA});
  }
  return false;
}

}  // namespace sonvera::audio
