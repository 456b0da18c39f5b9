#include "persist/TSettings.h"

#include <variant>

#include "base/DelimitedText.h"
#include "base/DosDateTime.h"
#include "base/PathParts.h"
#include "base/TextCodec.h"
#include "persist/RegistryHelpers.h"
#include "platform/Files.h"
#include "platform/KnownFolders.h"
#include "platform/Registry.h"

namespace sonvera {

using platform::TRegistry;

const char* const kImageTypeKeys[kImageTypeCount] = {
    "itMP3", "itWAV", "itOGG",  "itAIFF", "itFLAC", "itWMA",  "itWV",  "itMPC", "itAAC", "itAC3",
    "itAPE", "itTTA", "itOPUS", "itSPX",  "itMKA",  "itWEBM", "itCAF", "itW64", "itDSD", "itM4B",
};

namespace {

constexpr std::string_view kSettingsKey = "Settings";
constexpr std::string_view kFiltFoldersKey = "FiltFolders";
constexpr std::string_view kQuickCheckFoldersKey = "QuickCheckFolders";
constexpr char kListDelimiter = '|';

// Scalar keys of "Settings" with their member and default. Dates default to today.
using TMember = std::variant<bool TSettings::*, uint8_t TSettings::*, int32_t TSettings::*,
                             int64_t TSettings::*, float TSettings::*, std::string TSettings::*>;
struct TKeyDef {
  const char* Name;
  TMember Member;
  double Default = 0;
  const char* TextDefault = "";
  bool Today = false;
};

const TKeyDef kKeys[] = {
    {"PerformAction", &TSettings::PerformAction},
    {"Volume", &TSettings::Volume},
    {"Columns", &TSettings::Columns, 2147483647},
    {"ColumnsAutoSize", &TSettings::ColumnsAutoSize, 2},
    {"Similarity", &TSettings::Similarity, 70.0},
    {"MinimizeToTray", &TSettings::MinimizeToTray},
    {"LoadLastProject", &TSettings::LoadLastProject, 1},
    {"ShowUserCheckedColor", &TSettings::ShowUserCheckedColor, 1},
    {"ShowUserCheckedBold", &TSettings::ShowUserCheckedBold},
    {"EnableLog", &TSettings::EnableLog},
    {"NotDuplicateEnabled", &TSettings::NotDuplicateEnabled},
    {"NotDuplicateDiff", &TSettings::NotDuplicateDiff, 15},
    {"RemoveSingleFileGroups", &TSettings::RemoveSingleFileGroups},
    {"TolerantMatch", &TSettings::TolerantMatch},
    {"MeasureTrueQuality", &TSettings::MeasureTrueQuality, 1},
    {"MarkLowerBitrateFiles", &TSettings::MarkLowerBitrateFiles, 1},
    {"MarkShorterDurEqualBitrate", &TSettings::MarkShorterDurEqualBitrate, 1},
    {"MarkSmallerFileSizes", &TSettings::MarkSmallerFileSizes},
    {"MarkOlderFiles", &TSettings::MarkOlderFiles},
    {"MarkNewerFiles", &TSettings::MarkNewerFiles},
    {"KeepBestTrueQuality", &TSettings::KeepBestTrueQuality},
    {"MoveToFolder", &TSettings::MoveToFolder},
    {"Priority", &TSettings::Priority, 2},
    {"Recurse", &TSettings::Recurse, 1},
    {"ContPlayback", &TSettings::ContPlayback, 1},
    {"LastFolder", &TSettings::LastFolder},
    {"FindMode", &TSettings::FindMode},
    {"FilterMode", &TSettings::FilterMode},
    {"CacheName", &TSettings::CacheName, 0, "Default"},
    {"AfterScan", &TSettings::AfterScan},
    {"DoNotMarkSmallerFileSize", &TSettings::DoNotMarkSmallerFileSize},
    {"SmallerFileSize", &TSettings::SmallerFileSize},
    {"SmallerFileSizeType", &TSettings::SmallerFileSizeType},
    {"DoNotMarkBiggerFileSize", &TSettings::DoNotMarkBiggerFileSize},
    {"BiggerFileSize", &TSettings::BiggerFileSize},
    {"BiggerFileSizeType", &TSettings::BiggerFileSizeType},
    {"DoNotMarkOlderFiles", &TSettings::DoNotMarkOlderFiles},
    {"OlderFilesDate", &TSettings::OlderFilesDate, 0, "", true},
    {"DoNotMarkNewerFiles", &TSettings::DoNotMarkNewerFiles},
    {"NewerFilesDate", &TSettings::NewerFilesDate, 0, "", true},
    {"DoNotMarkFileNames", &TSettings::DoNotMarkFileNames},
    {"EnableFilter", &TSettings::EnableFilter},
    {"FiltDoNotMarkSmallerFileSize", &TSettings::FiltDoNotMarkSmallerFileSize},
    {"FiltSmallerFileSize", &TSettings::FiltSmallerFileSize},
    {"FiltSmallerFileSizeType", &TSettings::FiltSmallerFileSizeType},
    {"FiltDoNotMarkBiggerFileSize", &TSettings::FiltDoNotMarkBiggerFileSize},
    {"FiltBiggerFileSize", &TSettings::FiltBiggerFileSize},
    {"FiltBiggerFileSizeType", &TSettings::FiltBiggerFileSizeType},
    {"FiltDoNotMarkOlderFiles", &TSettings::FiltDoNotMarkOlderFiles},
    {"FiltOlderFilesDate", &TSettings::FiltOlderFilesDate, 0, "", true},
    {"FiltDoNotMarkNewerFiles", &TSettings::FiltDoNotMarkNewerFiles},
    {"FiltNewerFilesDate", &TSettings::FiltNewerFilesDate, 0, "", true},
    {"FiltDoNotMarkFileNames", &TSettings::FiltDoNotMarkFileNames},
    {"FiltDoNotMarkFolderNames", &TSettings::FiltDoNotMarkFolderNames},
    {"QuickCheckSmallerFiles", &TSettings::QuickCheckSmallerFiles},
    {"QuickCheckSmallerFileSize", &TSettings::QuickCheckSmallerFileSize},
    {"QuickCheckSmallerFileSizeType", &TSettings::QuickCheckSmallerFileSizeType},
    {"QuickCheckBiggerFiles", &TSettings::QuickCheckBiggerFiles},
    {"QuickCheckBiggerFileSize", &TSettings::QuickCheckBiggerFileSize},
    {"QuickCheckBiggerFileSizeType", &TSettings::QuickCheckBiggerFileSizeType},
    {"QuickCheckOlderFiles", &TSettings::QuickCheckOlderFiles},
    {"QuickCheckOlderFilesDate", &TSettings::QuickCheckOlderFilesDate, 0, "", true},
    {"QuickCheckNewerFiles", &TSettings::QuickCheckNewerFiles},
    {"QuickCheckNewerFilesDate", &TSettings::QuickCheckNewerFilesDate, 0, "", true},
    {"QuickCheckFileNamesBool", &TSettings::QuickCheckFileNamesBool},
    {"DeleteEmptyFolders", &TSettings::DeleteEmptyFolders},
    {"KeepFolderStructure", &TSettings::KeepFolderStructure, 1},
    {"PreserveGroupOrder", &TSettings::PreserveGroupOrder, 1},
};

// The delimited texts and their lists; only QuickCheckFileNameWords splits strictly.
struct TListDef {
  const char* Name;
  std::string TSettings::*Text;
  TStringList TSettings::*List;
  bool Strict;
};

const TListDef kLists[] = {
    {"ExcludeExt", &TSettings::ExcludeExt, &TSettings::ExcludeExtList, false},
    {"ExcludeFileNameWords", &TSettings::ExcludeFileNameWords, &TSettings::ExcludeFileNameWordsList,
     false},
    {"FiltExcludeExt", &TSettings::FiltExcludeExt, &TSettings::FiltExcludeExtList, false},
    {"FiltExcludeFileNameWords", &TSettings::FiltExcludeFileNameWords,
     &TSettings::FiltExcludeFileNameWordsList, false},
    {"FiltExcludeFolderNameWords", &TSettings::FiltExcludeFolderNameWords,
     &TSettings::FiltExcludeFolderNameWordsList, false},
    {"QuickCheckExt", &TSettings::QuickCheckExt, &TSettings::QuickCheckExtList, false},
    {"QuickCheckFileNameWords", &TSettings::QuickCheckFileNameWords,
     &TSettings::QuickCheckFileNameWordsList, true},
};

// The warnings are stored inverted as texts: "0" shows the warning, "-1" hides it.
struct TWarningDef {
  const char* Name;
  bool TSettings::*Show;
};
const TWarningDef kWarnings[] = {
    {"HideMoveWarningMsg", &TSettings::ShowMoveWarning},
    {"HideDelWholeGroupWarningMsg", &TSettings::ShowDelWholeGroupWarning},
};

const char* const kMasks[kImageTypeCount] = {
    "*.mp3|*.mp2|*.mp1|*.mpa|*.avi",
    "*.wav",
    "*.ogg|*.oga",
    "*.aif|*.aiff|*.aifc",
    "*.flac",
    "*.wma",
    "*.wv",
    "*.mpc",
    "*.aac|*.mp4|*.m4a|*.m4p|*.m4r",
    "*.ac3",
    "*.ape",
    "*.tta",
    "*.opus",
    "*.spx",
    "*.mka",
    "*.webm",
    "*.caf",
    "*.w64",
    "*.dsf|*.dff",
    "*.m4b",
};

const TListDef& ListDef(std::string TSettings::*text) {
  for (const TListDef& def : kLists)
    if (def.Text == text) return def;
  return kLists[0];
}

void SetListText(TSettings& s, std::string TSettings::*text, std::string_view value) {
  const TListDef& def = ListDef(text);
  s.*def.Text = std::string(value);
  s.*def.List = SplitDelimited(value, kListDelimiter, def.Strict);
}

}  // namespace

TSettings::TSettings() : TSettings(TRegistry::User()) {}

TSettings::TSettings(TRegistry& registry) : registry_(registry) {
  Load();
}

void TSettings::Load() {
  TRegistry& reg = registry_;
  PerformAction = uint8_t(ReadRegInteger(reg, kSettingsKey, "PerformAction", 0));

  FileTypes = 0;
  for (int t = 0; t < kImageTypeCount; ++t)
    if (ReadRegBool(reg, kSettingsKey, kImageTypeKeys[t], (kImageTypesOffByDefault >> t & 1u) == 0))
      FileTypes |= 1u << t;
  if (FileTypes == 0) {
    FileTypes = 1u << itMP3;
    WriteRegBool(reg, kSettingsKey, kImageTypeKeys[itMP3], true);
  }

  const int32_t today = TodayPackedDate();
  for (const TKeyDef& def : kKeys) {
    std::visit(
        [&](auto member) {
          using T = std::remove_reference_t<decltype(this->*member)>;
          if constexpr (std::is_same_v<T, bool>) {
            this->*member = ReadRegBool(reg, kSettingsKey, def.Name, def.Default != 0);
          } else if constexpr (std::is_same_v<T, float>) {
            this->*member = float(ReadRegFloat(reg, kSettingsKey, def.Name, def.Default));
          } else if constexpr (std::is_same_v<T, std::string>) {
            this->*member = ReadRegString(reg, kSettingsKey, def.Name, def.TextDefault);
          } else {
            const int32_t fallback = def.Today ? today : int32_t(def.Default);
            this->*member = T(ReadRegInteger(reg, kSettingsKey, def.Name, fallback));
          }
        },
        def.Member);
  }

  LoadFolderList(kFiltFoldersKey, FiltFolders);
  LoadFolderList(kQuickCheckFoldersKey, QuickCheckFolders);

  for (const TListDef& def : kLists) {
    const std::string text(TrimBlanks(ReadRegString(reg, kSettingsKey, def.Name, "")));
    this->*def.Text = text;
    if (text.empty()) {
      (this->*def.List).clear();  // keep the list in step with its text on a reload
    } else {
      try {
        this->*def.List = SplitDelimited(text, kListDelimiter, def.Strict);
      } catch (const std::exception&) {
        // the list keeps what it had; loading goes on
      }
    }
  }

  // An empty value is no folder: it would put the caches in the file-system root.
  const std::string defaultCacheFolder = platform::LocalAppDataFolder() + "Velorin/Sonvera/";
  const std::string cacheFolder =
      ReadRegString(reg, kSettingsKey, "CacheFolder", defaultCacheFolder);
  CacheFolder = WithTrailingSlash(
      cacheFolder.find_first_not_of(" \t") == std::string::npos ? defaultCacheFolder : cacheFolder);

  for (const TWarningDef& def : kWarnings)
    this->*def.Show = ReadRegString(reg, kSettingsKey, def.Name, "0") == "0";
}

void TSettings::LoadFolderList(std::string_view subkey, TStringList& list) {
  list.clear();
  for (int index = 0;; ++index) {
    const std::string folder = ReadRegString(registry_, subkey, std::to_string(index), "");
    if (folder.empty()) break;
    if (platform::IsFolder(folder)) list.push_back(folder);
  }
}

void TSettings::SaveFolderList(std::string_view subkey, const TStringList& list) {
  ClearRegValues(registry_, subkey);
  for (size_t i = 0; i < list.size(); ++i)
    WriteRegString(registry_, subkey, std::to_string(i), list[i]);
}

bool TSettings::EnterIdenticalMethod() {
  if (MarkOlderFiles || MarkNewerFiles) return false;
  if (!RulesBeforeIdentical) {
    std::array<bool, 5> rules{};
    for (size_t i = 0; i < kRules.size(); ++i) rules[i] = this->*kRules[i];
    RulesBeforeIdentical = rules;
  }
  return true;
}

bool TSettings::LeaveIdenticalMethod() {
  if (!RulesBeforeIdentical) return false;
  for (size_t i = 0; i < kRules.size(); ++i) this->*kRules[i] = (*RulesBeforeIdentical)[i];
  RulesBeforeIdentical.reset();
  return true;
}

void TSettings::Save() {
  // The rules the user set, not those the identical-files method turned on for itself.
  std::array<bool, 5> now{};
  for (size_t i = 0; i < kRules.size(); ++i) now[i] = this->*kRules[i];
  if (RulesBeforeIdentical)
    for (size_t i = 0; i < kRules.size(); ++i) this->*kRules[i] = (*RulesBeforeIdentical)[i];
  struct TRestore {
    TSettings& Settings;
    const std::array<bool, 5>& Rules;
    ~TRestore() {
      for (size_t i = 0; i < kRules.size(); ++i) Settings.*kRules[i] = Rules[i];
    }
  } restore{*this, now};
  TRegistry& reg = registry_;
  const TRegistry::TWriteScope scope(reg);  // one replace of the hive file for all values
  for (int t = 0; t < kImageTypeCount; ++t)
    WriteRegBool(reg, kSettingsKey, kImageTypeKeys[t], HasFileType(TImageType(t)));
  for (const TKeyDef& def : kKeys) {
    std::visit(
        [&](auto member) {
          using T = std::remove_reference_t<decltype(this->*member)>;
          if constexpr (std::is_same_v<T, bool>) {
            WriteRegBool(reg, kSettingsKey, def.Name, this->*member);
          } else if constexpr (std::is_same_v<T, float>) {
            WriteRegFloat(reg, kSettingsKey, def.Name, double(this->*member));
          } else if constexpr (std::is_same_v<T, std::string>) {
            WriteRegString(reg, kSettingsKey, def.Name, this->*member);
          } else {
            // 8-bit members as integers; the 64-bit sizes are stored in 32 bits.
            WriteRegInteger(reg, kSettingsKey, def.Name, int32_t(this->*member));
          }
        },
        def.Member);
  }
  for (const TListDef& def : kLists) WriteRegString(reg, kSettingsKey, def.Name, this->*def.Text);
  WriteRegString(reg, kSettingsKey, "CacheFolder", CacheFolder);
  for (const TWarningDef& def : kWarnings)
    WriteRegString(reg, kSettingsKey, def.Name, this->*def.Show ? "0" : "-1");
  SaveFolderList(kFiltFoldersKey, FiltFolders);
  SaveFolderList(kQuickCheckFoldersKey, QuickCheckFolders);
}

void TSettings::FillExtensionMasks(TStringList& masks) const {
  masks.clear();
  for (int t = 0; t < kImageTypeCount; ++t) {
    if (!HasFileType(TImageType(t))) continue;
    for (std::string& mask : SplitDelimited(kMasks[t], '|', true)) masks.push_back(std::move(mask));
  }
}

void TSettings::SetExcludeExt(std::string_view text) {
  SetListText(*this, &TSettings::ExcludeExt, text);
}
void TSettings::SetExcludeFileNameWords(std::string_view text) {
  SetListText(*this, &TSettings::ExcludeFileNameWords, text);
}
void TSettings::SetQuickCheckExt(std::string_view text) {
  SetListText(*this, &TSettings::QuickCheckExt, text);
}
void TSettings::SetQuickCheckFileNameWords(std::string_view text) {
  SetListText(*this, &TSettings::QuickCheckFileNameWords, text);
}
void TSettings::SetFiltExcludeExt(std::string_view text) {
  SetListText(*this, &TSettings::FiltExcludeExt, text);
}
void TSettings::SetFiltExcludeFileNameWords(std::string_view text) {
  SetListText(*this, &TSettings::FiltExcludeFileNameWords, text);
}
void TSettings::SetFiltExcludeFolderNameWords(std::string_view text) {
  SetListText(*this, &TSettings::FiltExcludeFolderNameWords, text);
}

namespace {

// Where one rule set keeps its limits (the scan filter's and Quick Check's sizes are stored as
// 32-bit values, the exclusions' as 64-bit ones).
template <class Size>
struct TCriteriaMembers {
  bool TSettings::*SmallerOn;
  Size TSettings::*Smaller;
  uint8_t TSettings::*SmallerType;
  bool TSettings::*BiggerOn;
  Size TSettings::*Bigger;
  uint8_t TSettings::*BiggerType;
  bool TSettings::*OlderOn;
  int32_t TSettings::*Older;
  bool TSettings::*NewerOn;
  int32_t TSettings::*Newer;
  bool TSettings::*WordsOn;
  TStringList TSettings::*Words;

  TFileCriteria Read(const TSettings& s) const {
    return {s.*SmallerOn,  int64_t(s.*Smaller), s.*SmallerType, s.*BiggerOn, int64_t(s.*Bigger),
            s.*BiggerType, s.*OlderOn,          s.*Older,       s.*NewerOn,  s.*Newer,
            s.*WordsOn,    &(s.*Words)};
  }
  void Write(TSettings& s, const TFileCriteria& c) const {
    s.*SmallerOn = c.SmallerOn;
    s.*Smaller = Size(c.Smaller);
    s.*SmallerType = c.SmallerType;
    s.*BiggerOn = c.BiggerOn;
    s.*Bigger = Size(c.Bigger);
    s.*BiggerType = c.BiggerType;
    s.*OlderOn = c.OlderOn;
    s.*Older = c.Older;
    s.*NewerOn = c.NewerOn;
    s.*Newer = c.Newer;
    s.*WordsOn = c.WordsOn;
  }
};

using S = TSettings;
constexpr TCriteriaMembers<int64_t> kExclusions{
    &S::DoNotMarkSmallerFileSize, &S::SmallerFileSize,    &S::SmallerFileSizeType,
    &S::DoNotMarkBiggerFileSize,  &S::BiggerFileSize,     &S::BiggerFileSizeType,
    &S::DoNotMarkOlderFiles,      &S::OlderFilesDate,     &S::DoNotMarkNewerFiles,
    &S::NewerFilesDate,           &S::DoNotMarkFileNames, &S::ExcludeFileNameWordsList};
constexpr TCriteriaMembers<int32_t> kFilter{
    &S::FiltDoNotMarkSmallerFileSize, &S::FiltSmallerFileSize,    &S::FiltSmallerFileSizeType,
    &S::FiltDoNotMarkBiggerFileSize,  &S::FiltBiggerFileSize,     &S::FiltBiggerFileSizeType,
    &S::FiltDoNotMarkOlderFiles,      &S::FiltOlderFilesDate,     &S::FiltDoNotMarkNewerFiles,
    &S::FiltNewerFilesDate,           &S::FiltDoNotMarkFileNames, &S::FiltExcludeFileNameWordsList};
constexpr TCriteriaMembers<int32_t> kQuickCheck{
    &S::QuickCheckSmallerFiles,   &S::QuickCheckSmallerFileSize, &S::QuickCheckSmallerFileSizeType,
    &S::QuickCheckBiggerFiles,    &S::QuickCheckBiggerFileSize,  &S::QuickCheckBiggerFileSizeType,
    &S::QuickCheckOlderFiles,     &S::QuickCheckOlderFilesDate,  &S::QuickCheckNewerFiles,
    &S::QuickCheckNewerFilesDate, &S::QuickCheckFileNamesBool,   &S::QuickCheckFileNameWordsList};

}  // namespace

TFileCriteria TSettings::Criteria(TCriteriaSet set) const {
  switch (set) {
    case TCriteriaSet::Exclusions:
      return kExclusions.Read(*this);
    case TCriteriaSet::Filter:
      return kFilter.Read(*this);
    case TCriteriaSet::QuickCheck:
      return kQuickCheck.Read(*this);
  }
  return {};
}

void TSettings::SetCriteria(TCriteriaSet set, const TFileCriteria& criteria) {
  switch (set) {
    case TCriteriaSet::Exclusions:
      kExclusions.Write(*this, criteria);
      break;
    case TCriteriaSet::Filter:
      kFilter.Write(*this, criteria);
      break;
    case TCriteriaSet::QuickCheck:
      kQuickCheck.Write(*this, criteria);
      break;
  }
}

}  // namespace sonvera
