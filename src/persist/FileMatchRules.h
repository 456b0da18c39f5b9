#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sonvera {

class TFileRecord;
class TSettings;

// Whether the whole text matches the wildcard mask ("*" any run, "?" one character, "[set]"
// and "[!set]" with single characters and ranges a-z), ignoring ASCII case. A mask with an
// unclosed bracket treats the bracket as an ordinary character.
bool MaskMatches(std::string_view mask, std::string_view text);

// Word matching of a file: the name without folder and last extension, lower-cased; a word
// (lower-cased) matches when it occurs in the name or matches the whole name as a mask. The
// first matching word of the list answers true. Empty (or blank) words match nothing.
bool NameMatchesWords(std::string_view path, const std::vector<std::string>& words);

// A size limit: value times the unit of its type (0 bytes, 1 KB, 2 MB); -1 for another type.
int64_t SizeLimit(int64_t value, uint8_t type);

// The scan filter's criteria for a found file (path, size, DOS date): its extension mask, a
// listed folder, file-name words, folder-name words (against each folder name of the path),
// strict size limits and older/newer dates, each when switched on. True when any criterion is
// met.
bool ScanFilterMatches(const TSettings& settings, const std::string& path, int64_t size,
                       int32_t date);

// True when "*" + the path's extension is one of the masks ("*.mp3"), ignoring case.
bool ExtensionListed(const std::vector<std::string>& masks, std::string_view path);

// The auto-check exclusions, for a file's path, size and DOS date (a record's stored values):
// a listed extension, the exclusion words, sizes strictly below or above their limits (a limit
// of 0 disables its test), dates before or after their bounds.
bool IsExcludedFromAutoCheck(const TSettings& settings, std::string_view path, int64_t size,
                             int32_t date);
bool IsExcludedFromAutoCheck(const TSettings& settings, const TFileRecord& record);
bool MatchesExcludeWords(const TSettings& settings, std::string_view path);

// The Quick Check criteria: a listed folder (exact prefix of the file's folder), a listed
// extension, the words, sizes (the bigger-size test has no minimum) and dates. The first form
// reads the file's size (0 when missing) and date (-1 when unreadable) now.
bool MatchesQuickCheck(const TSettings& settings, std::string_view path);
bool MatchesQuickCheck(const TSettings& settings, std::string_view path, int64_t size,
                       int32_t date);
bool MatchesQuickCheckWords(const TSettings& settings, std::string_view path);

}  // namespace sonvera
