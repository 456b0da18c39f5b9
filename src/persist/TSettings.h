#pragma once

#include <array>
#include <optional>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sonvera {

namespace platform {
class TRegistry;
}

// The file types, bit n of TSettings::FileTypes (the first twelve as older versions stored them).
enum TImageType : uint8_t {
  itMP3,
  itWAV,
  itOGG,
  itAIFF,
  itFLAC,
  itWMA,
  itWV,
  itMPC,
  itAAC,
  itAC3,
  itAPE,
  itTTA,
  itOPUS,
  itSPX,  // speech, off unless chosen
  itMKA,
  itWEBM,  // mostly video, off unless chosen
  itCAF,
  itW64,
  itDSD,
  itM4B,  // audiobooks, off unless chosen
};
constexpr int kImageTypeCount = 20;
// The types a new user does not expect in a music scan: off until chosen.
constexpr uint32_t kImageTypesOffByDefault = 1u << itSPX | 1u << itWEBM | 1u << itM4B;

using TStringList = std::vector<std::string>;

// The size, date and file-name-word limits of one of the three rule sets (the auto-check
// exclusions, the scan filter, Quick Check), each limit switched on by its own box. A size is a
// value and a unit (0 bytes, 1 KB, 2 MB); a date is a DOS date-time. The words themselves are
// the settings' own lists (TSettings::CriteriaWords).
struct TFileCriteria {
  bool SmallerOn = false;
  int64_t Smaller = 0;
  uint8_t SmallerType = 0;
  bool BiggerOn = false;
  int64_t Bigger = 0;
  uint8_t BiggerType = 0;
  bool OlderOn = false;
  int32_t Older = 0;
  bool NewerOn = false;
  int32_t Newer = 0;
  bool WordsOn = false;
};
enum class TCriteriaSet { Exclusions, Filter, QuickCheck };

// The bulk action on checked files ("PerformAction", as stored).
enum class TPerformAction : uint8_t { Trash = 0, Delete = 1, Move = 2, Copy = 3 };
// What the scan filter does with the files its rules match ("FilterMode").
enum class TFilterMode : uint8_t { Exclude = 0, IncludeOnly = 1 };
// What happens when a scan ends ("AfterScan", the scan panel's "After scan:" box).
enum TAfterScan : uint8_t {
  asDisplayResults = 0,
  asSaveAndDisplay,
  asSaveAndClose,
  asSaveAndLogOff,
  asSaveAndStandBy,
  asSaveAndHibernate,
  asSaveAndShutdown,
};

// Every persistent preference, loaded from the registry hive when created and saved on
// request. Plain data: callers assign members directly and call Save. Load sets every member
// from the key tables in TSettings.cpp, where the defaults are written (once).
class TSettings {
 public:
  // Loads from the process's registry.
  TSettings();
  // Loads from the given registry, which must outlive the object.
  explicit TSettings(platform::TRegistry& registry);

  void Load();
  void Save();

  // Clears masks and adds "*.ext" for every enabled file type, in bit order.
  void FillExtensionMasks(TStringList& masks) const;

  bool HasFileType(TImageType t) const { return (FileTypes >> t) & 1u; }
  void SetFileType(TImageType t, bool on) {
    FileTypes = on ? FileTypes | 1u << t : FileTypes & ~(1u << t);
  }

  // One rule set's limits (the words go through their own setters, as their dialogs store them
  // only when accepted).
  TFileCriteria& Criteria(TCriteriaSet set);
  const TFileCriteria& Criteria(TCriteriaSet set) const;
  void SetCriteria(TCriteriaSet set, const TFileCriteria& criteria) { Criteria(set) = criteria; }
  // The file-name words of a rule set, split.
  const TStringList& CriteriaWords(TCriteriaSet set) const;

  // Store the text and split it again into its list (no trimming).
  void SetExcludeExt(std::string_view text);
  void SetExcludeFileNameWords(std::string_view text);
  void SetQuickCheckExt(std::string_view text);
  void SetQuickCheckFileNameWords(std::string_view text);
  void SetFiltExcludeExt(std::string_view text);
  void SetFiltExcludeFileNameWords(std::string_view text);
  void SetFiltExcludeFolderNameWords(std::string_view text);

  std::string ExcludeExt, ExcludeFileNameWords;
  TStringList ExcludeExtList, ExcludeFileNameWordsList;
  std::string FiltExcludeExt, FiltExcludeFileNameWords;
  TStringList FiltExcludeExtList, FiltExcludeFileNameWordsList;
  std::string FiltExcludeFolderNameWords;
  TStringList FiltExcludeFolderNameWordsList;
  std::string QuickCheckExt, QuickCheckFileNameWords;
  TStringList QuickCheckExtList, QuickCheckFileNameWordsList;
  TPerformAction PerformAction;
  int32_t Volume, Columns, ColumnsAutoSize;
  float Similarity;
  bool MinimizeToTray, LoadLastProject, ShowUserCheckedColor, ShowUserCheckedBold, EnableLog,
      MarkLowerBitrateFiles, MarkShorterDurEqualBitrate, MarkSmallerFileSizes, MarkOlderFiles,
      MarkNewerFiles;
  // The five Auto Check rules, in the order of their boxes.
  static constexpr std::array<bool TSettings::*, 5> kRules = {
      &TSettings::MarkLowerBitrateFiles, &TSettings::MarkShorterDurEqualBitrate,
      &TSettings::MarkSmallerFileSizes, &TSettings::MarkOlderFiles, &TSettings::MarkNewerFiles};
  // "100% Identical Files" needs a date rule (copies alike in all else differ only in dates):
  // choosing it turns on "MarkOlderFiles" when neither date rule is on. That change is the
  // method's, not the user's: the rules as they were are kept here (never stored; Save writes
  // them instead), and leaving the method brings them back. A rule the user changes meanwhile
  // makes the rules theirs again.
  std::optional<std::array<bool, 5>> RulesBeforeIdentical;
  // Called when "100% Identical Files" is chosen: answers whether the older-files rule must be
  // turned on (the rules as they are are then kept).
  bool EnterIdenticalMethod();
  // Called when another method is chosen: the kept rules come back; answers whether they did.
  bool LeaveIdenticalMethod();
  // Auto check keeps the file of best true quality first (the other rules break ties).
  bool KeepBestTrueQuality;
  uint8_t Priority;
  bool Recurse;
  std::string MoveToFolder;
  bool ContPlayback, NotDuplicateEnabled;
  int32_t NotDuplicateDiff;
  bool RemoveSingleFileGroups;
  // Scores pairs also by offset prints, so that copies whose sound starts at different points
  // of the frame grid still match (off: scores, groups and cache files as without it).
  bool TolerantMatch;
  // Measure each file's true quality while it loads (and the grouped files the load did not);
  // off saves the analysis' cost, and the Quality column stays empty.
  bool MeasureTrueQuality;
  // Also fingerprint and compare files with 5 to 30 s of sound (sample packs, jingles).
  bool ShortFiles;
  // After Perform or a rename, re-point the playlists in the scanned folders and in
  // PlaylistFolders that name files it took away.
  bool RepointPlaylists;
  TStringList PlaylistFolders;
  TFilterMode FilterMode;
  std::string LastFolder, CacheName;
  uint32_t FileTypes;
  uint8_t FindMode;
  TAfterScan AfterScan;
  std::string CacheFolder;
  bool EnableFilter;
  TStringList FiltFolders;
  bool FiltDoNotMarkFolderNames;
  TStringList QuickCheckFolders;
  // The three rule sets.
  TFileCriteria Exclusions, Filter, QuickCheck;
  bool DeleteEmptyFolders;
  bool ShowMoveWarning, ShowDelWholeGroupWarning;
  bool KeepFolderStructure, PreserveGroupOrder;

 private:
  void LoadFolderList(std::string_view subkey, TStringList& list, bool onlyExisting = true);
  void SaveFolderList(std::string_view subkey, const TStringList& list);

  platform::TRegistry& registry_;
};

// Names of the file-type values, in bit order ("itMP3" ... "itTTA").
extern const char* const kImageTypeKeys[kImageTypeCount];

}  // namespace sonvera
