/*
 * Maps file extensions to decoder families, and families to the containers and codecs they accept.
 * With these, the audio layer limits which demuxers may read a file and then checks that what
 * probing found matches the extension. CreatorsForExtension normalises an extension and looks it
 * up, DemuxerList turns its families into an FFmpeg format whitelist for opening, and
 * CreatorAccepts tests a probed container and codec against the rules. Both tables are fixed at
 * build time and read-only.
 */
#include "audio/FormatTable.h"

#include <array>
#include <initializer_list>
#include <string>

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavformat/avformat.h>
}

#include "base/TextCodec.h"

namespace sonvera::audio {
namespace {

struct TExtensionRow {
  std::string_view Extension;
  // A span over one of the static arrays below, in the order the creators are tried.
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
// m4a-like files try AAC in MP4 first, then ALAC, then raw AAC.
constexpr TCreator kM4a[] = {TCreator::Mp4, TCreator::Alac, TCreator::Aac};
constexpr TCreator kApe[] = {TCreator::Ape};
constexpr TCreator kTta[] = {TCreator::Tta};
// .oga may hold Vorbis, Opus or Speex in Ogg (General) or FLAC in Ogg (Flac).
constexpr TCreator kOga[] = {TCreator::General, TCreator::Flac};

constexpr TExtensionRow kTable[] = {
    {".mp3", kGeneral},  {".wav", kGeneral}, {".ogg", kGeneral}, {".aiff", kGeneral},
    {".aif", kGeneral},  {".mp2", kGeneral}, {".mp1", kGeneral}, {".mpa", kGeneral},
    {".flac", kFlac},    {".wma", kWma},     {".wv", kWv},       {".mpc", kMpc},
    {".aac", kAac},      {".mp4", kMp4},     {".ac3", kAc3},     {".m4a", kM4a},
    {".m4p", kM4a},      {".m4r", kM4a},     {".ape", kApe},     {".tta", kTta},
    {".opus", kGeneral}, {".oga", kOga},     {".spx", kGeneral}, {".mka", kGeneral},
    {".webm", kGeneral}, {".caf", kGeneral}, {".w64", kGeneral}, {".aifc", kGeneral},
    {".dsf", kGeneral},  {".dff", kGeneral}, {".m4b", kM4a},
};

// What each family accepts: a container (demuxer name) and the codecs of its audio stream in
// it (none listed: any codec). A family accepts a file when one of its rows does.
struct TFormatRule {
  TCreator Creator;
  const char* Demuxer;
  // An empty list accepts any codec the demuxer yields.
  std::initializer_list<AVCodecID> Codecs;
};

// A demuxer may appear under several families with different codecs, as ogg does for General and
// Flac and mov does for Mp4 and Alac.
const TFormatRule kRules[] = {
    {TCreator::General, "mp3", {AV_CODEC_ID_MP1, AV_CODEC_ID_MP2, AV_CODEC_ID_MP3}},
    {TCreator::General, "wav", {}},
    {TCreator::General, "aiff", {}},
    {TCreator::General, "ogg", {AV_CODEC_ID_VORBIS, AV_CODEC_ID_OPUS, AV_CODEC_ID_SPEEX}},
    {TCreator::General, "matroska", {}},
    {TCreator::General, "caf", {}},
    {TCreator::General, "w64", {}},
    {TCreator::General, "dsf", {}},
    {TCreator::General, "iff", {}},  // DSDIFF
    {TCreator::Flac, "flac", {AV_CODEC_ID_FLAC}},
    {TCreator::Flac, "ogg", {AV_CODEC_ID_FLAC}},
    {TCreator::Wma,
     "asf",
     {AV_CODEC_ID_WMAV1, AV_CODEC_ID_WMAV2, AV_CODEC_ID_WMAPRO, AV_CODEC_ID_WMALOSSLESS,
      AV_CODEC_ID_WMAVOICE}},
    {TCreator::WavPack, "wv", {AV_CODEC_ID_WAVPACK}},
    {TCreator::Musepack, "mpc", {AV_CODEC_ID_MUSEPACK7, AV_CODEC_ID_MUSEPACK8}},
    {TCreator::Musepack, "mpc8", {AV_CODEC_ID_MUSEPACK7, AV_CODEC_ID_MUSEPACK8}},
    {TCreator::Aac, "aac", {AV_CODEC_ID_AAC}},
    {TCreator::Mp4, "mov", {AV_CODEC_ID_AAC}},
    {TCreator::Alac, "mov", {AV_CODEC_ID_ALAC}},
    {TCreator::Ac3, "ac3", {AV_CODEC_ID_AC3, AV_CODEC_ID_EAC3}},
    {TCreator::Ac3, "eac3", {AV_CODEC_ID_AC3, AV_CODEC_ID_EAC3}},
    {TCreator::Ape, "ape", {AV_CODEC_ID_APE}},
    {TCreator::Tta, "tta", {AV_CODEC_ID_TTA}},
};

}  // namespace

std::span<const TCreator> CreatorsForExtension(std::string_view extension) {
  // With the dot prepended when missing, "MP3", "mp3" and ".Mp3" all match ".mp3"; an empty
  // extension stays empty and matches no row.
  std::string ext = AsciiLower(extension);
  if (!ext.empty() && ext[0] != '.') ext.insert(ext.begin(), '.');
  for (const TExtensionRow& row : kTable)
    if (row.Extension == ext) return row.Creators;
  return {};
}

bool CreatorAccepts(TCreator creator, const void* fmt, int codec) {
  for (const TFormatRule& rule : kRules) {
    // Demuxers are compared by the pointer that av_find_input_format returns for the rule's name,
    // so fmt must be the format object that probing produced.
    if (rule.Creator != creator || fmt != av_find_input_format(rule.Demuxer)) continue;
    if (rule.Codecs.size() == 0) return true;
    for (AVCodecID id : rule.Codecs)
      if (codec == id) return true;
  }
  return false;
}

std::string DemuxerList(std::span<const TCreator> creators) {
  std::string list;
  for (const TFormatRule& rule : kRules) {
    bool wanted = false;
    // A rule is wanted when its creator is any of the given ones.
    for (TCreator c : creators) wanted = wanted || c == rule.Creator;
    const std::string name = rule.Demuxer;
    // Wrapping both sides in commas tests whole names, so a demuxer shared by two rules is listed
    // once and "mpc" is not found inside "mpc8". Example: creators {General, Flac} give
    // "mp3,wav,aiff,ogg,matroska,caf,w64,dsf,iff,flac".
    if (!wanted || ("," + list + ",").find("," + name + ",") != std::string::npos) continue;
    if (!list.empty()) list += ',';
    list += name;
  }
  return list;
}

}  // namespace sonvera::audio
