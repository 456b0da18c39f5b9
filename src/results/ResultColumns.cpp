/*
 * Describes each result column once: its caption, width, alignment, cell text and sort comparison,
 * kept in one table that the grid and the sorts index by column number. The comparisons are
 * three-way and read only a TSortKey, so the same functions serve for ordering files within a
 * group and for ordering groups by their first file.
 */
#include "results/ResultColumns.h"

#include <cstdio>
#include <string_view>

#include "base/ByteSize.h"
#include "results/TResultList.h"
#include "store/TFileRecord.h"

namespace sonvera {
namespace {

template <class T>
int Three(T a, T b) {
  // Uses only operator<, so any ordered type works; the result is 0 when neither value is less.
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
    // Bytes outside A–Z compare raw. Example: "abc" against "ABD" gives -1 at the third byte, and
    // "ab" sorts before "abc" through the length test below.
    if (x != y) return x < y ? -1 : 1;
  }
  return Three(a.size(), b.size());
}

double SimilarityKey(float similarity) {
  // Score 0 marks the file that opened its group; treating it as 1.0 sorts that file with the full
  // matches.
  return similarity == 0 ? 1.0 : double(similarity);
}

}  // namespace

std::string DurationText(uint32_t seconds) {
  char text[24];
  // The buffer fits any uint32_t; minutes are not capped.
  std::snprintf(text, sizeof text, "%u:%02u", seconds / 60, seconds % 60);
  return text;
}

const char* const kQualityToolTip =
    "What the sound really holds, measured from its first 30 seconds: how far up the spectrum "
    "the content reaches (kHz), and for lossless files where it came from: \"genuine\" (content "
    "measured up to the format's limit), \"lossy origin\" (cut sharply, as MP3, AAC or Vorbis "
    "encoders cut, then stored losslessly), \"upsampled\" (content ends where a lower sample "
    "rate ends), \"unsure\" (cut where both a master's anti-alias filter and an encoder cut) "
    "or \"band-limited\" (content fades out well below the limit). \"mono as stereo\": both "
    "channels are the same, or within dither.";

std::string BitResolutionText(uint32_t bitsPerSample, uint32_t channels, uint32_t usedBits) {
  std::string text = std::to_string(bitsPerSample);
  // Used bits are shown only when fewer than declared. When usedBits equals bitsPerSample, the
  // channel text follows instead.
  if (usedBits > 0 && usedBits < bitsPerSample)
    return text + " bit (" + std::to_string(usedBits) + " used)";
  if (channels == 1) return text + " bit (mono)";
  if (channels == 2) return text + " bit (stereo)";
  return text + " bit (" + std::to_string(channels) + "ch)";
}

int SimilarityPercent(float similarity, bool scoredMethod) {
  if (!scoredMethod || similarity == 0) return 100;
  // Truncates, so 0.987 gives 98.
  return int(double(similarity) * 100.0);
}

int CompareByColumn(int column, const TSortKey& a, const TSortKey& b) {
  // An unknown column compares everything as equal, so a stable sort keeps the current order.
  if (column < 0 || column >= rcColumnCount) return 0;
  return ResultColumns()[size_t(column)].Compare(a, b);
}

const std::array<TColumnInfo, rcColumnCount>& ResultColumns() {
  using A = TColumnAlign;
  using K = const TSortKey&;
  using L = const TResultList&;
  using R = const TResultRow&;
  // Built once on the first call. The lambdas capture nothing, so they convert to the plain
  // function pointers the table holds. Entries follow TResultColumn order, so each index equals
  // its column number.
  static const std::array<TColumnInfo, rcColumnCount> kColumns = {{
      {"", 32, A::Center, nullptr,
       [](K a, K b) { return Three(a.Record->CheckState, b.Record->CheckState); }},
      {"File Name", 260, A::Left, [](L, R r) { return r.Record->FileName; },
       [](K a, K b) { return CompareText(a.Record->FileName, b.Record->FileName); }},
      {"Folder", 240, A::Left, [](L, R r) { return r.Record->PlainFolder(); },
       [](K a, K b) { return CompareText(a.Record->PlainFolder(), b.Record->PlainFolder()); }},
      {"Duration", 70, A::Center, [](L, R r) { return DurationText(r.Record->Duration); },
       [](K a, K b) { return Three(a.Record->Duration, b.Record->Duration); }},
      {"Bit Rate", 70, A::Center, [](L, R r) { return std::to_string(r.Record->BitRate); },
       [](K a, K b) { return Three(a.Record->BitRate, b.Record->BitRate); }},
      {"Sample Rate", 95, A::Center, [](L, R r) { return std::to_string(r.Record->SampleRate); },
       [](K a, K b) { return Three(a.Record->SampleRate, b.Record->SampleRate); }},
      {"Bit Resolution", 115, A::Center,
       [](L, R r) {
         return BitResolutionText(r.Record->BitsPerSample, r.Record->Channels,
                                  r.Record->Quality.UsedBits);
       },
       [](K a, K b) { return Three(a.Record->BitsPerSample, b.Record->BitsPerSample); }},
      {"File Size", 80, A::Right, [](L, R r) { return FormatByteSize(r.Record->FileSize); },
       [](K a, K b) { return Three(a.Record->FileSize, b.Record->FileSize); }},
      {"Date/Time", 150, A::Right, nullptr,
       [](K a, K b) { return Three(a.Record->FileDate, b.Record->FileDate); }},
      {"Similarity", 80, A::Center,
       [](L l, R r) { return std::to_string(l.SimilarityPercent(r)) + "%"; },
       [](K a, K b) {
         const double x = SimilarityKey(a.Similarity), y = SimilarityKey(b.Similarity);
         // Two similarities are equal when their difference times 100 truncates to 0. Example:
         // 0.955 and 0.950 give 0.5, so they tie, while 0.97 and 0.95 give about 2 and are
         // ordered.
         if (int64_t((x - y) * 100.0) == 0) return 0;
         return x < y ? -1 : 1;
       }},
      {"Group", 55, A::Center, [](L l, R r) { return std::to_string(l.GroupNumber(r)); },
       [](K a, K b) { return Three(a.GroupNumber, b.GroupNumber); }},
      {"Quality", 170, A::Left, [](L, R r) { return QualityText(r.Record->Quality); },
       [](K a, K b) {
         // Only the ranks are compared, so two different qualities with the same rank tie.
         return Three(QualityRank(a.Record->Quality), QualityRank(b.Record->Quality));
       }},
  }};
  return kColumns;
}

}  // namespace sonvera
