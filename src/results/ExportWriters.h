#pragma once

#include <string>

namespace sonvera {

class TResultList;

// The results as text for other programs, in the order of the rows.
//
// CSV (RFC 4180, UTF-8, CRLF line ends, a header line): one row per file with the group number,
// every column's value (file name, folder, duration in seconds, bit rate in kbit/s, sample rate
// in Hz, bits per sample, channels, size in bytes, date as "YYYY-MM-DD hh:mm:ss" or empty), the
// similarity in percent, whether the file is checked ("yes"/"no"), then its true quality: the
// bandwidth in Hz, the verdict ("genuine", "lossy origin", "upsampled" or empty), the bits in
// use and "yes"/"no" for mono as stereo (all empty when not measured).
std::string ResultsCsv(const TResultList& results);

// JSON (ASCII, every other character as a \u escape, so that a name that is not valid UTF-8
// still round-trips through its UTF-16 form): {"groups":[{"number":n,"files":[{...}]}]} with
// the same values per file as the CSV, plus "path".
std::string ResultsJson(const TResultList& results);

}  // namespace sonvera
