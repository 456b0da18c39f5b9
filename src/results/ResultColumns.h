#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace sonvera {

class TFileRecord;
class TResultList;
struct TResultRow;

// The columns of the results, in position order (the column settings' bits and the sort keys
// use these numbers).
enum TResultColumn : int {
  rcCheckBox = 0,
  rcFileName,
  rcFolder,
  rcDuration,
  rcBitRate,
  rcSampleRate,
  rcBitResolution,
  rcFileSize,
  rcDate,
  rcSimilarity,
  rcGroup,
  rcQuality,  // the true quality (added after the original columns, so stored bits keep theirs)
  rcColumnCount
};

// "m:ss" of whole seconds (125 -> "2:05", 3600 -> "60:00": no hour field).
std::string DurationText(uint32_t seconds);
// "16 bit (mono)", "24 bit (stereo)", "16 bit (6ch)"; with fewer bits in use than the format
// declares, "24 bit (16 used)".
std::string BitResolutionText(uint32_t bitsPerSample, uint32_t channels, uint32_t usedBits = 0);
// The Quality column's tooltip: what the bandwidth and the verdict mean.
extern const char* const kQualityToolTip;
// The percentage a similarity bar shows: the integer part of similarity x 100, 100 for the file
// that opened its group (score 0); with scored methods only (audio and tags), else 100.
int SimilarityPercent(float similarity, bool scoredMethod);

// A sort key's comparison of two files of the results by a column: negative, 0 or positive.
// Texts compare ignoring case; similarities count 0 as 1.0 and as equal when they differ by
// less than 0.01; groups by their numbers.
struct TSortKey {
  const TFileRecord* Record;
  float Similarity;
  int32_t GroupNumber;
};
int CompareByColumn(int column, const TSortKey& a, const TSortKey& b);

// Everything the grid and the sorts know of a column, in one table: the header, the default
// width in pixels, the alignment, the cell text the core writes (none for the check box and the
// date, which follows the user's locale) and the sort's comparison.
enum class TColumnAlign { Left, Center, Right };
struct TColumnInfo {
  const char* Caption;
  int Width;
  TColumnAlign Align;
  std::string (*Text)(const TResultList& list, const TResultRow& row);  // nullptr: none
  int (*Compare)(const TSortKey& a, const TSortKey& b);
};
const std::array<TColumnInfo, rcColumnCount>& ResultColumns();

}  // namespace sonvera
