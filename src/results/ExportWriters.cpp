/*
 * Turns the result rows into CSV and JSON text. Both writers read each row's record and ask the
 * result list for the row's group number and similarity percent. Small helpers format dates, quote
 * CSV cells, escape JSON strings and lay out the CSV's quality cells. The CSV follows the row
 * order directly, while the JSON first gathers rows by group so that each group appears once.
 */
#include "results/ExportWriters.h"

#include <cstdio>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/DosDateTime.h"
#include "base/TextCodec.h"
#include "results/TResultList.h"

namespace sonvera {
namespace {

// Gives an empty string when the packed value does not unpack to date fields, so a file without a
// usable date leaves its CSV cell or JSON string empty.
std::string DateText(int32_t packed) {
  const std::optional<TDosFields> f = UnpackDosDateTime(packed);
  if (!f) return {};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", f->Year, f->Month, f->Day,
                f->Hour, f->Minute, f->Second);
  return text;
}

std::string CsvField(std::string_view text) {
  // A spreadsheet runs a cell that starts with one of these as a formula (a file can be named
  // "=HYPERLINK(...).mp3"): a leading apostrophe keeps it text.
  const bool formula =
      !text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos;
  // Plain text goes out unchanged, and a comma, quote, CR or LF forces quoting. Example: a"b
  // becomes "a""b", and =1+1 becomes "'=1+1".
  if (!formula && text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = formula ? "\"'" : "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char16_t unit : Utf8ToUtf16(text)) {
    if (unit == '"' || unit == '\\') {
      out += '\\';
      out += char(unit);
    } else if (unit >= 0x20 && unit < 0x7F) {
      out += char(unit);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(unit));
      out += escape;
    }
  }
  return out + "\"";
}

// The CSV's quality cells: bandwidth in Hz (empty when not measured), the verdict's words, the
// bits in use (empty when not integer samples), mono as stereo.
std::string QualityFields(const TQuality& q, const char* separator, const char* yes,
                          const char* no) {
  // For unmeasured quality, three separators give four empty cells, so the row still has as many
  // cells as the header.
  if (!q.Measured()) return std::string(separator) + separator + separator;
  return std::to_string(q.BandwidthHz) + separator + std::string(VerdictText(q.Verdict)) +
         separator + (q.UsedBits > 0 ? std::to_string(q.UsedBits) : "") + separator +
         (q.MonoAsStereo ? yes : no);
}

}  // namespace

std::string ResultsCsv(const TResultList& results) {
  std::string out =
      "Group,File Name,Folder,Duration,Bit Rate,Sample Rate,Bits per Sample,Channels,File Size,"
      "Date/Time,Similarity,Checked,Bandwidth,Verdict,Bits Used,Mono As Stereo\r\n";
  for (const TResultRow& row : results.Rows()) {
    const TFileRecord& r = *row.Record;
    // Checked is "yes" for any nonzero CheckState, so 1 counts as well as 2.
    out += std::to_string(results.GroupNumber(row)) + "," + CsvField(r.FileName) + "," +
           CsvField(r.PlainFolder()) + "," + std::to_string(r.Duration) + "," +
           std::to_string(r.BitRate) + "," + std::to_string(r.SampleRate) + "," +
           std::to_string(r.BitsPerSample) + "," + std::to_string(r.Channels) + "," +
           std::to_string(r.FileSize) + "," + DateText(r.FileDate) + "," +
           std::to_string(results.SimilarityPercent(row)) + "," +
           (r.CheckState != 0 ? "yes" : "no") + "," + QualityFields(r.Quality, ",", "yes", "no") +
           "\r\n";
  }
  return out;
}

std::string ResultsJson(const TResultList& results) {
  // Groups in the order they first appear among the rows, each with all its rows (rows sorted
  // on their own may stand apart).
  std::vector<const TDGroup*> order;
  // order records each group at its first appearance, and members collects that group's rows, so a
  // group's rows are written together even when the sort scattered them.
  std::unordered_map<const TDGroup*, std::vector<const TResultRow*>> members;
  for (const TResultRow& row : results.Rows()) {
    auto& list = members[row.Group];
    // An empty list means this row is the first of its group.
    if (list.empty()) order.push_back(row.Group);
    list.push_back(&row);
  }
  std::string out = "{\"groups\":[";
  for (size_t g = 0; g < order.size(); ++g) {
    const auto& rows = members[order[g]];
    out += std::string(g == 0 ? "" : ",") +
           "\n{\"number\":" + std::to_string(results.GroupNumber(*rows.front())) + ",\"files\":[";
    for (size_t i = 0; i < rows.size(); ++i) {
      const TResultRow& row = *rows[i];
      const TFileRecord& r = *row.Record;
      out += std::string(i == 0 ? "" : ",") + "\n {\"path\":" + JsonString(r.PlainFullPath()) +
             ",\"fileName\":" + JsonString(r.FileName) +
             ",\"folder\":" + JsonString(r.PlainFolder()) +
             ",\"duration\":" + std::to_string(r.Duration) +
             ",\"bitRate\":" + std::to_string(r.BitRate) +
             ",\"sampleRate\":" + std::to_string(r.SampleRate) +
             ",\"bitsPerSample\":" + std::to_string(r.BitsPerSample) +
             ",\"channels\":" + std::to_string(r.Channels) +
             ",\"fileSize\":" + std::to_string(r.FileSize) +
             ",\"date\":" + JsonString(DateText(r.FileDate)) +
             ",\"similarity\":" + std::to_string(results.SimilarityPercent(row)) +
             ",\"checked\":" + (r.CheckState != 0 ? "true" : "false") +
             ",\"bandwidth\":" + std::to_string(r.Quality.BandwidthHz) +
             ",\"verdict\":" + JsonString(std::string(VerdictText(r.Quality.Verdict))) +
             ",\"bitsUsed\":" + std::to_string(r.Quality.UsedBits) +
             ",\"monoAsStereo\":" + (r.Quality.MonoAsStereo ? "true" : "false") + "}";
    }
    out += "]}";
  }
  return out + "\n]}\n";
}

}  // namespace sonvera
