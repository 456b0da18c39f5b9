/*
 * Decides whether a file falls under the scan filter, the auto-check exclusions or the quick-check
 * rules held in TSettings. A case-insensitive ASCII glob matcher ('*', '?', '[...]' sets with '!'
 * and ranges) backs word tests on a file's lowered stem. Each rule set ORs its extension list,
 * folder prefixes, words and the shared size and date limits, so any one hit is a match. The
 * path-only MatchesQuickCheck reads size and date from the file system first.
 */
#include "persist/FileMatchRules.h"

#include "base/DosDateTime.h"
#include "base/PathParts.h"
#include "base/TextCodec.h"
#include "persist/TSettings.h"
#include "platform/Files.h"
#include "store/TFileRecord.h"

namespace sonvera {
namespace {

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Matches one "[...]" set at mask[i] (the '[') against c; sets next to the index after ']'.
// Answers false with next = npos when the set is not closed.
bool SetMatches(std::string_view mask, size_t i, char c, size_t& next) {
  size_t j = i + 1;
  bool negate = false;
  if (j < mask.size() && mask[j] == '!') negate = true, ++j;
  bool found = false;
  bool first = true;
  // Because of `first`, a ']' right after '[' or '[!' is taken as a member: "[]a]" matches ']' or
  // 'a'.
  for (; j < mask.size() && (mask[j] != ']' || first); first = false) {
    char lo = Lower(mask[j]), hi = lo;
    // A range needs a character after '-' other than ']'; in "[a-]" the '-' is a literal member.
    // Bounds are lowered, so "[A-Z]" equals "[a-z]", and a reversed range such as "z-a" matches
    // nothing.
    if (j + 2 < mask.size() && mask[j + 1] == '-' && mask[j + 2] != ']') {
      hi = Lower(mask[j + 2]);
      j += 3;
    } else {
      ++j;
    }
    if (Lower(c) >= lo && Lower(c) <= hi) found = true;
  }
  // The loop ran off the mask without a closing ']'.
  if (j >= mask.size()) {
    next = std::string_view::npos;
    return false;
  }
  next = j + 1;
  return found != negate;
}

bool MaskFrom(std::string_view mask, size_t m, std::string_view text, size_t t) {
  while (m < mask.size()) {
    const char mc = mask[m];
    // A run of stars collapses into one, and a trailing star matches the rest of the text.
    // Otherwise the rest of the mask is tried from every split point: for "*.mp3" against "a.mp3",
    // k = 0 fails and k = 1 matches.
    if (mc == '*') {
      while (m < mask.size() && mask[m] == '*') ++m;
      if (m == mask.size()) return true;
      for (size_t k = t; k <= text.size(); ++k)
        if (MaskFrom(mask, m, text, k)) return true;
      return false;
    }
    // Every element other than '*' consumes exactly one text character.
    if (t >= text.size()) return false;
    if (mc == '?') {
      ++m, ++t;
    } else if (mc == '[') {
      size_t next;
      const bool ok = SetMatches(mask, m, text[t], next);
      if (next == std::string_view::npos) {  // unclosed: an ordinary character
        if (text[t] != '[') return false;
        ++m, ++t;
      } else {
        if (!ok) return false;
        m = next, ++t;
      }
    } else {
      if (Lower(mc) != Lower(text[t])) return false;
      ++m, ++t;
    }
  }
  // The mask matches only if it consumed the whole text.
  return t == text.size();
}

std::string NameWithoutExtension(std::string_view path) {
  return AsciiLower(StemOf(path));
}

// A word hits when it occurs as a substring of the name or matches the whole name as a mask.
// "live" is found in "alive set", while "*live" needs a name ending in "live".
bool WordMatches(const std::string& name, const std::string& word) {
  // An empty word (a list ending in "|") would be found in every name.
  if (TrimBlanks(word).empty()) return false;
  const std::string w = AsciiLower(word);
  return name.find(w) != std::string::npos || MaskMatches(w, name);
}

// The size and date limits the rule sets share: strictly below / above the size limits, and
// before / after the dates (DOS date-times compare as signed integers, in time order). A limit
// of 0 disables a size test, but for the bigger-size test when biggerNeedsLimit is false.
bool SizeOrDateMatches(const TFileCriteria& c, int64_t size, int32_t date,
                       bool biggerNeedsLimit = true) {
  // The size tests are strict: with Smaller = 5 and type 2 (5242880 bytes), a file of exactly 5
  // MiB is not smaller. An unknown type gives -1 and disables its test.
  const int64_t below = SizeLimit(c.Smaller, c.SmallerType);
  if (c.SmallerOn && c.Smaller > 0 && below >= 0 && size < below) return true;
  const int64_t above = SizeLimit(c.Bigger, c.BiggerType);
  // With biggerNeedsLimit false and Bigger = 0, the test becomes size > 0.
  if (c.BiggerOn && (c.Bigger > 0 || !biggerNeedsLimit) && above >= 0 && size > above) return true;
  if (c.OlderOn && date < c.Older) return true;
  return c.NewerOn && date > c.Newer;
}

}  // namespace

bool MaskMatches(std::string_view mask, std::string_view text) {
  return MaskFrom(mask, 0, text, 0);
}

bool NameMatchesWords(std::string_view path, const std::vector<std::string>& words) {
  const std::string name = NameWithoutExtension(path);
  for (const std::string& w : words)
    if (WordMatches(name, w)) return true;
  return false;
}

// Type 0 is bytes, 1 is KiB and 2 is MiB.
int64_t SizeLimit(int64_t value, uint8_t type) {
  switch (type) {
    case 0:
      return value;
    case 1:
      return value * 1024;
    case 2:
      return value * 1048576;
    default:
      return -1;
  }
}

bool ScanFilterMatches(const TSettings& s, const std::string& path, int64_t size, int32_t date) {
  const std::string_view folder = FolderPart(path);
  // The tests run in order, and the first hit answers true.
  if (ExtensionListed(s.FiltExcludeExtList, path)) return true;
  for (const std::string& f : s.FiltFolders) {
    // The setting is compared as a prefix in its WithTrailingSlash form, so it covers everything
    // beneath that folder.
    if (!f.empty() && folder.starts_with(WithTrailingSlash(f))) return true;
  }
  if (s.Filter.WordsOn && NameMatchesWords(path, s.FiltExcludeFileNameWordsList)) return true;
  if (s.FiltDoNotMarkFolderNames) {
    // Each folder name of the path, tested as a whole name (no extension cut).
    size_t start = 0;
    while (start < folder.size()) {
      const size_t end = folder.find('/', start);
      const std::string name = AsciiLower(folder.substr(start, end - start));
      // Empty segments, as from a doubled slash, are not tested.
      if (!name.empty()) {
        for (const std::string& w : s.FiltExcludeFolderNameWordsList)
          if (WordMatches(name, w)) return true;
      }
      start = end + 1;
    }
  }
  return SizeOrDateMatches(s.Filter, size, date);
}

bool ExtensionListed(const std::vector<std::string>& masks, std::string_view path) {
  // An entry must equal '*' followed by ExtensionOf(path), ignoring case. Entries are compared as
  // text, not through MaskMatches.
  const std::string mask = "*" + ExtensionOf(path);
  for (const std::string& m : masks)
    if (EqualsIgnoreCase(m, mask)) return true;
  return false;
}

bool MatchesExcludeWords(const TSettings& s, std::string_view path) {
  return NameMatchesWords(path, s.ExcludeFileNameWordsList);
}

bool MatchesQuickCheckWords(const TSettings& s, std::string_view path) {
  return NameMatchesWords(path, s.QuickCheckFileNameWordsList);
}

bool IsExcludedFromAutoCheck(const TSettings& s, std::string_view path, int64_t size,
                             int32_t date) {
  if (ExtensionListed(s.ExcludeExtList, path)) return true;
  if (s.Exclusions.WordsOn && MatchesExcludeWords(s, path)) return true;
  return SizeOrDateMatches(s.Exclusions, size, date);
}

bool IsExcludedFromAutoCheck(const TSettings& s, const TFileRecord& record) {
  return IsExcludedFromAutoCheck(s, record.FullPath(), record.FileSize, record.FileDate);
}

bool MatchesQuickCheck(const TSettings& s, std::string_view path, int64_t size, int32_t date) {
  // These folder settings are matched as plain prefixes of the folder after WithoutLongPathPrefix,
  // with no trailing slash added.
  const std::string folder = WithoutLongPathPrefix(std::string(FolderPart(path)));
  for (const std::string& f : s.QuickCheckFolders)
    if (!f.empty() && folder.starts_with(f)) return true;
  if (ExtensionListed(s.QuickCheckExtList, path)) return true;
  if (s.QuickCheck.WordsOn && MatchesQuickCheckWords(s, path)) return true;
  // The bigger-size test has no minimum: with a limit of 0 every non-empty file matches.
  return SizeOrDateMatches(s.QuickCheck, size, date, false);
}

bool MatchesQuickCheck(const TSettings& s, std::string_view path) {
  const std::string file(path);
  const platform::TFileStatus status = platform::StatusOf(file);
  // A missing file is judged with size 0 and date -1.
  const bool found = status.Kind != platform::TFileKind::Missing;
  const int64_t size = found ? status.Size : 0;
  const int32_t date = found ? DosDateTimeFromTime(std::time_t(status.ModifiedTime)) : -1;
  return MatchesQuickCheck(s, path, size, date);
}

}  // namespace sonvera
