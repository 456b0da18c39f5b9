/*
 * Orders and formats the result grid's columns. CompareByColumn gives a three-way order of two
 * sort keys, reading file facts from each key's record but similarity and group number from the
 * key itself; the text helpers format duration, bit resolution and similarity.
 */
#include "scan/ResultColumns.h"

#include <cstdio>
#include <string_view>

#include "store/TDImage.h"

namespace sonvera {
namespace {

template <class T>
int Three(T a, T b) {
  // Uses only operator<, answering -1, 1, or 0 when neither is less.
  return a < b ? -1 : b < a ? 1 : 0;
}

unsigned char Fold(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Case-insensitive order of UTF-8 texts: ASCII letters folded, other characters by code point
// (UTF-8 byte order is code point order).
int CompareText(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = Fold(static_cast<unsigned char>(a[i]));
    const unsigned char y = Fold(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  // On a shared prefix the shorter text comes first: "abc" before "Abcd".
  return Three(a.size(), b.size());
}

// A similarity of zero counts as 1.0, a full match, just as SimilarityPercent shows it as 100.
double SimilarityKey(float similarity) {
  return similarity == 0 ? 1.0 : double(similarity);
}

}  // namespace

std::string DurationText(uint32_t seconds) {
  char text[24];
  // Minutes are not wrapped into hours: 125 gives "2:05" and 3725 gives "62:05".
  std::snprintf(text, sizeof text, "%u:%02u", seconds / 60, seconds % 60);
  return text;
}

std::string BitResolutionText(uint32_t bitsPerSample, uint32_t channels) {
  std::string text = std::to_string(bitsPerSample);
  if (channels == 1) return text + " bit (mono)";
  if (channels == 2) return text + " bit (stereo)";
  // Other counts show as a number: 24 bits over 6 channels give "24 bit (6ch)".
  return text + " bit (" + std::to_string(channels) + "ch)";
}

int SimilarityPercent(float similarity, bool scoredMethod) {
  if (!scoredMethod || similarity == 0) return 100;
  // Truncates toward zero: 0.987 shows as 98.
  return int(double(similarity) * 100.0);
}

int CompareByColumn(int column, const TSortKey& ka, const TSortKey& kb) {
  const TDImage& a = *ka.Record;
  const TDImage& b = *kb.Record;
  switch (column) {
    case rcCheckBox:
      return Three(a.CheckState, b.CheckState);
    case rcFileName:
      return CompareText(a.FileName, b.FileName);
    case rcFolder:
      return CompareText(a.PlainFolder(), b.PlainFolder());
    case rcDuration:
      return Three(a.Duration, b.Duration);
    case rcBitRate:
      return Three(a.BitRate, b.BitRate);
    case rcSampleRate:
      return Three(a.SampleRate, b.SampleRate);
    case rcBitResolution:
      return Three(a.BitsPerSample, b.BitsPerSample);
    case rcFileSize:
      return Three(a.FileSize, b.FileSize);
    case rcDate:
      return Three(a.FileDate, b.FileDate);
    case rcSimilarity: {
      const double x = SimilarityKey(ka.Similarity), y = SimilarityKey(kb.Similarity);
      // Keys closer than 0.01 are equal because the scaled difference truncates: 0.915 against
      // 0.91 gives 0.5, hence 0, while 0.93 against 0.91 gives 2 and orders them.
      if (int64_t((x - y) * 100.0) == 0) return 0;
      return x < y ? -1 : 1;
    }
    case rcGroup:
      return Three(ka.GroupNumber, kb.GroupNumber);
    default:
      // An unknown column leaves every pair equal.
      return 0;
  }
}

}  // namespace sonvera
