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
// value and a unit (0 bytes, 1 KB, 2 MB); a date is a DOS date-time.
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
  const TStringList* Words = nullptr;  // the file-name words, split (the settings' own list)
};
enum class TCriteriaSet { Exclusions, Filter, QuickCheck };

// Every persistent preference, loaded from the registry hive when created and saved on
// request. Plain data: callers assign members directly and call Save.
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

  // One rule set's limits as one struct, and back (the words go through their own setters, as
  // their dialogs store them only when accepted).
  TFileCriteria Criteria(TCriteriaSet set) const;
  void SetCriteria(TCriteriaSet set, const TFileCriteria& criteria);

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
  uint8_t PerformAction = 0;
  int32_t Volume = 0;
  int32_t Columns = 0x7FFFFFFF;
  int32_t ColumnsAutoSize = 2;
  float Similarity = 70.0f;
  bool MinimizeToTray = false, LoadLastProject = true, ShowUserCheckedColor = true,
       ShowUserCheckedBold = false, EnableLog = false, MarkLowerBitrateFiles = true,
       MarkShorterDurEqualBitrate = true, MarkSmallerFileSizes = false, MarkOlderFiles = false,
       MarkNewerFiles = false;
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
  bool KeepBestTrueQuality = false;
  uint8_t Priority = 2;
  bool Recurse = true;
  std::string MoveToFolder;
  bool ContPlayback = true, NotDuplicateEnabled = false;
  int32_t NotDuplicateDiff = 15;
  bool RemoveSingleFileGroups = false;
  // Scores pairs also by offset prints, so that copies whose sound starts at different points
  // of the frame grid still match (off: scores, groups and cache files as without it).
  bool TolerantMatch = false;
  // Measure each file's true quality while it loads (and the grouped files the load did not);
  // off saves the analysis' cost, and the Quality column stays empty.
  bool MeasureTrueQuality = true;
  uint8_t FilterMode = 0;
  std::string LastFolder, CacheName = "Default";
  uint32_t FileTypes = ((1u << kImageTypeCount) - 1) & ~kImageTypesOffByDefault;
  uint8_t FindMode = 0;
  bool DoNotMarkSmallerFileSize = false;
  int64_t SmallerFileSize = 0;
  uint8_t SmallerFileSizeType = 0;
  bool DoNotMarkBiggerFileSize = false;
  int64_t BiggerFileSize = 0;
  uint8_t BiggerFileSizeType = 0;
  bool DoNotMarkOlderFiles = false;
  int32_t OlderFilesDate = 0;
  bool DoNotMarkNewerFiles = false;
  int32_t NewerFilesDate = 0;
  bool DoNotMarkFileNames = false;
  uint8_t AfterScan = 0;
  std::string CacheFolder;
  bool EnableFilter = false;
  TStringList FiltFolders;
  bool FiltDoNotMarkSmallerFileSize = false;
  int32_t FiltSmallerFileSize = 0;
  uint8_t FiltSmallerFileSizeType = 0;
  bool FiltDoNotMarkBiggerFileSize = false;
  int32_t FiltBiggerFileSize = 0;
  uint8_t FiltBiggerFileSizeType = 0;
  bool FiltDoNotMarkOlderFiles = false;
  int32_t FiltOlderFilesDate = 0;
  bool FiltDoNotMarkNewerFiles = false;
  int32_t FiltNewerFilesDate = 0;
  bool FiltDoNotMarkFileNames = false, FiltDoNotMarkFolderNames = false;
  TStringList QuickCheckFolders;
  bool QuickCheckSmallerFiles = false;
  int32_t QuickCheckSmallerFileSize = 0;
  uint8_t QuickCheckSmallerFileSizeType = 0;
  bool QuickCheckBiggerFiles = false;
  int32_t QuickCheckBiggerFileSize = 0;
  uint8_t QuickCheckBiggerFileSizeType = 0;
  bool QuickCheckOlderFiles = false;
  int32_t QuickCheckOlderFilesDate = 0;
  bool QuickCheckNewerFiles = false;
  int32_t QuickCheckNewerFilesDate = 0;
  bool QuickCheckFileNamesBool = false;
  bool DeleteEmptyFolders = false;
  bool ShowMoveWarning = true, ShowDelWholeGroupWarning = true;
  bool KeepFolderStructure = true, PreserveGroupOrder = true;

 private:
  void LoadFolderList(std::string_view subkey, TStringList& list);
  void SaveFolderList(std::string_view subkey, const TStringList& list);

  platform::TRegistry& registry_;
};

// Names of the file-type values, in bit order ("itMP3" ... "itTTA").
extern const char* const kImageTypeKeys[kImageTypeCount];

}  // namespace sonvera
