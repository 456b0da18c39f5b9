/*
 * Marks delete candidates in duplicate groups. Group resets every file's flags and counts the
 * exempt files. With KeepBestTrueQuality it may first check copies below the group's best quality.
 * ApplyRules then runs KeepBest for each enabled rule. Each later rule clears all marks first
 * (UncheckAll), so the last enabled among size, bitrate and date decides. The static members serve
 * the settings boxes.
 */
#include "results/AutoCheck.h"

#include <algorithm>
#include <functional>

#include "persist/FileMatchRules.h"
#include "persist/TSettings.h"
#include "results/TDFinder.h"

namespace sonvera {
namespace {

// The keep-best procedure over one key: the best value among the eligible files is kept, the
// others are checked; ties keep the last one in group order, and with an exempt file in the
// group every eligible file is checked (the exempt ones are what is kept).
void KeepBest(TDGroup& group, size_t excluded, int64_t start,
              const std::function<int64_t(const TFileRecord&)>& key,
              const std::function<bool(int64_t, int64_t)>& better) {
  // best starts at start and only moves when better; l counts the eligible files that tie at best.
  const size_t n = group.size();
  const auto eligible = [](const TFileRecord& f) { return !f.RuleExcluded && !f.FolderExcluded; };
  int64_t best = start;
  for (const TGroupMember& m : group)
    if (eligible(*m.Record) && better(key(*m.Record), best)) best = key(*m.Record);
  size_t l = 0;
  for (const TGroupMember& m : group)
    if (eligible(*m.Record) && key(*m.Record) == best) ++l;
  size_t checkedWorse = 0, bestMet = 0;
  for (const TGroupMember& m : group) {
    TFileRecord& f = *m.Record;
    if (f.RuleExcluded) continue;
    const int64_t k = key(f);
    const bool worse = k != best && !better(k, best);
    // checkedWorse + 1 < n caps the worse-file checks so one file stays unchecked. The cap is
    // lifted when the single best is joined by an exempt file.
    if (checkedWorse + 1 < n && worse && !f.FolderExcluded) {
      f.CheckState = 1;
      ++checkedWorse;
    } else if (checkedWorse + 1 < n || (l == 1 && excluded > 0)) {
      if (f.FolderExcluded || better(k, best)) continue;
      if (k == best) {
        ++bestMet;
        // For sizes 10, 20, 20 with nothing exempt: 10 is checked, the first 20 is checked
        // (bestMet 1 < l 2), the second 20 stays, so the last tie is kept.
        if (bestMet < l || (bestMet == l && excluded > 0)) f.CheckState = 1;
      } else {
        f.CheckState = 1;
        ++checkedWorse;
      }
    }
  }
}

void UncheckAll(TDGroup& group) {
  for (const TGroupMember& m : group) m.Record->CheckState = 0;
}

}  // namespace

TAutoCheck::TAutoCheck(const TSettings& settings, const TDFinder& finder, int32_t today)
    : settings_(settings), finder_(finder), today_(today) {}

bool TAutoCheck::AllFoldersExempt(const TDFinder& finder) {
  if (finder.FolderList.empty()) return false;
  return std::all_of(
      finder.FolderList.begin(), finder.FolderList.end(),
      [&](const TFolderEntry& f) { return finder.FolderHasOption(f.Path, kFolderBitNoAutoCheck); });
}

void TAutoCheck::Group(TDGroup& group) const {
  // Flags are rewritten from scratch, so earlier automatic or manual marks do not survive.
  if (group.empty()) return;
  size_t excluded = 0;
  for (const TGroupMember& m : group) {
    TFileRecord& f = *m.Record;
    f.CheckState = 0;
    f.RuleExcluded = IsExcludedFromAutoCheck(settings_, f) ? 1 : 0;
    f.FolderExcluded = finder_.FolderHasOption(f.PlainFolder(), kFolderBitNoAutoCheck) ? 1 : 0;
    if (f.RuleExcluded || f.FolderExcluded) ++excluded;
  }
  if (settings_.KeepBestTrueQuality && KeepBestQuality(group)) return;
  ApplyRules(group, excluded);
}

bool TAutoCheck::KeepBestQuality(TDGroup& group) const {
  const auto eligible = [](const TFileRecord& f) { return !f.RuleExcluded && !f.FolderExcluded; };
  uint32_t best = 0;
  for (const TGroupMember& m : group)
    if (eligible(*m.Record)) best = std::max(best, QualityRank(m.Record->Quality));
  // A QualityRank of 0 counts as unmeasured.
  if (best == 0) return false;  // nothing measured: the other rules alone
  // The worse copies are checked; the rules choose among the best (and the exempt files).
  TDGroup bestAndExempt;
  size_t excluded = 0;
  for (const TGroupMember& m : group) {
    TFileRecord& f = *m.Record;
    if (!eligible(f)) {
      ++excluded;
      // bestAndExempt copies members, which point at the same records, so ApplyRules on it marks
      // the group's own files.
      bestAndExempt.push_back(m);
    } else if (QualityRank(f.Quality) == best || f.Quality.Verdict == TQualityVerdict::Unsure) {
      // An unsure verdict never gets a file checked: the other rules decide for it.
      bestAndExempt.push_back(m);
    } else {
      f.CheckState = 1;
    }
  }
  // When no file was checked here, Group falls back to ApplyRules on the whole group.
  if (bestAndExempt.size() == group.size()) return false;  // all alike
  ApplyRules(bestAndExempt, excluded);
  return true;
}

void TAutoCheck::ApplyRules(TDGroup& group, size_t excluded) const {
  const uint32_t firstRate = group.front().Record->BitRate;
  // Exempt files are ignored when deciding whether all bit rates match.
  const bool oneBitRate = std::all_of(group.begin(), group.end(), [&](const TGroupMember& m) {
    return m.Record->RuleExcluded || m.Record->FolderExcluded || m.Record->BitRate == firstRate;
  });
  const auto larger = [](int64_t a, int64_t b) { return a > b; };
  const auto earlier = [](int64_t a, int64_t b) { return a < b; };
  const auto size = [](const TFileRecord& f) { return f.FileSize; };
  const auto bitRate = [](const TFileRecord& f) { return int64_t(f.BitRate); };
  const auto date = [](const TFileRecord& f) { return int64_t(f.FileDate); };

  if ((oneBitRate && settings_.MarkShorterDurEqualBitrate) || settings_.MarkSmallerFileSizes)
    KeepBest(group, excluded, 0, size, larger);
  if (!oneBitRate && settings_.MarkLowerBitrateFiles) {
    UncheckAll(group);
    KeepBest(group, excluded, 0, bitRate, larger);
  }
  // The older rule wins over the newer one. The newer rule starts at today_, so with earlier only
  // dates before today can be the kept best.
  if (settings_.MarkOlderFiles) {
    UncheckAll(group);
    KeepBest(group, excluded, 0, date, larger);
  } else if (settings_.MarkNewerFiles) {
    UncheckAll(group);
    KeepBest(group, excluded, today_, date, earlier);
  }
}

std::vector<TAutoCheck::TRule> TAutoCheck::RulesClearedBy(TRule rule) {
  switch (rule) {
    case kLowerBitrate:
    case kShorterDuration:
      return {kOlder, kNewer, kSmallerSize};
    case kSmallerSize:
      return {kOlder, kNewer, kShorterDuration, kLowerBitrate};
    case kOlder:
      return {kNewer, kLowerBitrate, kSmallerSize, kShorterDuration};
    case kNewer:
      return {kOlder, kLowerBitrate, kSmallerSize, kShorterDuration};
    default:
      return {};
  }
}

bool TSettings::*TAutoCheck::SettingOf(TRule rule) {
  // kRules is indexed by TRule, so its entries must follow the enum order; the assert checks the
  // count.
  static_assert(TSettings::kRules.size() == kRuleCount);
  return TSettings::kRules[rule];
}

bool TAutoCheck::AnyExclusionActive(const TSettings& s) {
  const TFileCriteria& c = s.Exclusions;
  // File-name words count only when switched on and non-empty; excluded extensions count whenever
  // listed.
  return !s.ExcludeExt.empty() || (c.WordsOn && !s.ExcludeFileNameWords.empty()) || c.SmallerOn ||
         c.BiggerOn || c.OlderOn || c.NewerOn;
}

}  // namespace sonvera
