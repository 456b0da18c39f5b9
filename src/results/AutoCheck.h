#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "store/TFileRecord.h"

namespace sonvera {

class TDFinder;
class TSettings;

// Auto check: in every duplicate group, marks the files to delete (CheckState 1) and leaves the
// file to keep unchecked, by the rules of the settings ("MarkLowerBitrateFiles",
// "MarkShorterDurEqualBitrate", "MarkSmallerFileSizes", "MarkOlderFiles", "MarkNewerFiles").
// Files that the exclusion rules or their folder's option exempt are never checked.
class TAutoCheck {
 public:
  static constexpr std::string_view kUserCheckedQuestion =
      "You have checked some files manually.\r\nThis operation may uncheck some of them.\r\n\r\n"
      "Do you want to use auto check?";
  static constexpr std::string_view kNothingToSelect =
      "There is nothing to select - you have disabled auto-check for all folders in the folders "
      "list.";

  // today: today's date at 00:00 as a DOS date-time (the newer-files rule's start value).
  TAutoCheck(const TSettings& settings, const TDFinder& finder, int32_t today);

  // Whether every folder of the folder list lies under a folder whose files are exempt from
  // auto check (false for an empty list): the Auto Check buttons then stop.
  static bool AllFoldersExempt(const TDFinder& finder);

  // Rewrites the CheckState, RuleExcluded and FolderExcluded of every file of the group. With
  // "KeepBestTrueQuality", the files of less than the group's best true quality (QualityRank)
  // are checked first and the rules choose among the rest; without it, or when no file's
  // quality is known or all are alike, the rules alone.
  void Group(TDGroup& group) const;

  // The rules, in the order of their boxes and settings.
  enum TRule { kLowerBitrate, kShorterDuration, kSmallerSize, kOlder, kNewer, kRuleCount };
  // The rules that conflict with one that was just turned on: they go off.
  static std::vector<TRule> RulesClearedBy(TRule rule);
  // The rule's setting ("MarkLowerBitrateFiles"...).
  static bool TSettings::*SettingOf(TRule rule);
  // Whether any exclusion rule ("Advanced...") keeps files from being checked.
  static bool AnyExclusionActive(const TSettings& settings);

 private:
  bool KeepBestQuality(TDGroup& group) const;
  void ApplyRules(TDGroup& group, size_t excluded) const;

  const TSettings& settings_;
  const TDFinder& finder_;
  int32_t today_;
};

}  // namespace sonvera
