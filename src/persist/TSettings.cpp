/*
 * Loads and saves the program's settings as registry values under a few subkeys, driven mostly by
 * tables. kKeys maps scalar names to members, kCriteriaKeys names the keys of the three
 * TFileCriteria sets, kLists pairs delimited texts with their parsed lists, and kWarnings stores
 * show flags inverted. The constructor loads at once. Save writes everything inside one write
 * scope, first putting back the rules the identical-files method overrode and restoring the live
 * values afterwards. The Set… methods keep each text and its parsed list in step, and
 * FillExtensionMasks turns the FileTypes bit set into search masks.
 */
#include "persist/TSettings.h"

#include <utility>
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

// Indexed by TImageType: entry t names the switch for bit t of FileTypes and must stay in the same
// order as kMasks.
const char* const kImageTypeKeys[kImageTypeCount] = {
    "itMP3", "itWAV", "itOGG",  "itAIFF", "itFLAC", "itWMA",  "itWV",  "itMPC", "itAAC", "itAC3",
    "itAPE", "itTTA", "itOPUS", "itSPX",  "itMKA",  "itWEBM", "itCAF", "itW64", "itDSD", "itM4B",
};

namespace {

constexpr std::string_view kSettingsKey = "Settings";
constexpr std::string_view kFiltFoldersKey = "FiltFolders";
constexpr std::string_view kQuickCheckFoldersKey = "QuickCheckFolders";
constexpr std::string_view kPlaylistFoldersKey = "PlaylistFolders";
// Separator of the stored extension and word lists, as in "*.mp3|*.wav".
constexpr char kListDelimiter = '|';

// Scalar keys of "Settings" with their member and default.
using TMember =
    std::variant<bool TSettings::*, uint8_t TSettings::*, int32_t TSettings::*, float TSettings::*,
                 std::string TSettings::*, TPerformAction TSettings::*, TFilterMode TSettings::*,
                 TAfterScan TSettings::*>;
// Default serves bool members (non-zero means true) and all numeric and enum members; TextDefault
// serves only string members.
struct TKeyDef {
  const char* Name;
  TMember Member;
  double Default = 0;
  const char* TextDefault = "";
};

// Load and Save walk this table with the same std::visit dispatch, so a scalar setting needs only
// a row here, and the member's type picks its registry format.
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
    {"ShortFiles", &TSettings::ShortFiles},
    {"RepointPlaylists", &TSettings::RepointPlaylists, 1},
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
    {"EnableFilter", &TSettings::EnableFilter},
    {"FiltDoNotMarkFolderNames", &TSettings::FiltDoNotMarkFolderNames},
    {"DeleteEmptyFolders", &TSettings::DeleteEmptyFolders},
    {"KeepFolderStructure", &TSettings::KeepFolderStructure, 1},
    {"PreserveGroupOrder", &TSettings::PreserveGroupOrder, 1},
};

// The keys of the three rule sets: the limits' keys are a prefix and a common name, their
// switches are named by each set in its own way. Every default is 0 and off, dates today.
struct TCriteriaKeys {
  TCriteriaSet Set;
  // Prefix goes before the shared limit names, e.g. "Filt" + "SmallerFileSize" gives
  // "FiltSmallerFileSize"; Exclusions uses none.
  const char* Prefix;
  const char* SmallerOn;
  const char* BiggerOn;
  const char* OlderOn;
  const char* NewerOn;
  const char* WordsOn;
};
// One row per TCriteriaSet; a set left out of this table would be neither loaded nor saved.
const TCriteriaKeys kCriteriaKeys[] = {
    {TCriteriaSet::Exclusions, "", "DoNotMarkSmallerFileSize", "DoNotMarkBiggerFileSize",
     "DoNotMarkOlderFiles", "DoNotMarkNewerFiles", "DoNotMarkFileNames"},
    {TCriteriaSet::Filter, "Filt", "FiltDoNotMarkSmallerFileSize", "FiltDoNotMarkBiggerFileSize",
     "FiltDoNotMarkOlderFiles", "FiltDoNotMarkNewerFiles", "FiltDoNotMarkFileNames"},
    {TCriteriaSet::QuickCheck, "QuickCheck", "QuickCheckSmallerFiles", "QuickCheckBiggerFiles",
     "QuickCheckOlderFiles", "QuickCheckNewerFiles", "QuickCheckFileNamesBool"},
};

// The delimited texts and their lists; only QuickCheckFileNameWords splits strictly.
struct TListDef {
  const char* Name;
  std::string TSettings::*Text;
  TStringList TSettings::*List;
  // Passed to SplitDelimited unchanged by both Load and SetListText.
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

// Masks per image type in kImageTypeKeys order; one type may yield several masks, split at '|'.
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

// Finds the row by its text member; every Set… method below passes a member that is listed in
// kLists.
const TListDef& ListDef(std::string TSettings::*text) {
  for (const TListDef& def : kLists)
    if (def.Text == text) return def;
  return kLists[0];
}

void SetListText(TSettings& s, std::string TSettings::*text, std::string_view value) {
  const TListDef& def = ListDef(text);
  s.*def.Text = std::string(value);
  // Unlike Load, the text is stored untrimmed and SplitDelimited runs even on empty text.
  s.*def.List = SplitDelimited(value, kListDelimiter, def.Strict);
}

}  // namespace

TSettings::TSettings() : TSettings(TRegistry::User()) {}

TSettings::TSettings(TRegistry& registry) : registry_(registry) {
  Load();
}

void TSettings::Load() {
  TRegistry& reg = registry_;

  // Bit t of FileTypes is type t; a type defaults to on unless its bit is set in
  // kImageTypesOffByDefault.
  FileTypes = 0;
  for (int t = 0; t < kImageTypeCount; ++t)
    if (ReadRegBool(reg, kSettingsKey, kImageTypeKeys[t], (kImageTypesOffByDefault >> t & 1u) == 0))
      FileTypes |= 1u << t;
  // At least one type must be searched, so an all-off result falls back to MP3 and writes that
  // switch back at once.
  if (FileTypes == 0) {
    FileTypes = 1u << itMP3;
    WriteRegBool(reg, kSettingsKey, kImageTypeKeys[itMP3], true);
  }

  // Read once, so every date limit defaults to the same day even if loading spans midnight.
  const int32_t today = TodayPackedDate();
  for (const TKeyDef& def : kKeys) {
    std::visit(
        [&](auto member) {
          using T = std::remove_reference_t<decltype(this->*member)>;
          // The branch is chosen at compile time from the member's type; uint8_t, int32_t and the
          // enums share the last branch, where the T(...) cast truncates, e.g. a stored 300
          // becomes 44 in a uint8_t member.
          if constexpr (std::is_same_v<T, bool>) {
            this->*member = ReadRegBool(reg, kSettingsKey, def.Name, def.Default != 0);
          } else if constexpr (std::is_same_v<T, float>) {
            this->*member = float(ReadRegFloat(reg, kSettingsKey, def.Name, def.Default));
          } else if constexpr (std::is_same_v<T, std::string>) {
            this->*member = ReadRegString(reg, kSettingsKey, def.Name, def.TextDefault);
          } else {
            this->*member = T(ReadRegInteger(reg, kSettingsKey, def.Name, int32_t(def.Default)));
          }
        },
        def.Member);
  }

  for (const TCriteriaKeys& k : kCriteriaKeys) {
    TFileCriteria& c = Criteria(k.Set);
    const std::string prefix = k.Prefix;
    // Limit values are named Prefix + shared name, while the switches use each set's own names
    // from the table.
    const auto number = [&](const char* name, int32_t fallback) {
      return ReadRegInteger(reg, kSettingsKey, prefix + name, fallback);
    };
    c.SmallerOn = ReadRegBool(reg, kSettingsKey, k.SmallerOn, false);
    c.Smaller = number("SmallerFileSize", 0);
    // A stored value above 255 wraps in this cast, just as the scalar uint8_t members do.
    c.SmallerType = uint8_t(number("SmallerFileSizeType", 0));
    c.BiggerOn = ReadRegBool(reg, kSettingsKey, k.BiggerOn, false);
    c.Bigger = number("BiggerFileSize", 0);
    c.BiggerType = uint8_t(number("BiggerFileSizeType", 0));
    c.OlderOn = ReadRegBool(reg, kSettingsKey, k.OlderOn, false);
    c.Older = number("OlderFilesDate", today);
    c.NewerOn = ReadRegBool(reg, kSettingsKey, k.NewerOn, false);
    c.Newer = number("NewerFilesDate", today);
    c.WordsOn = ReadRegBool(reg, kSettingsKey, k.WordsOn, false);
  }

  // Each folder list lives in its own subkey as values "0", "1", …; folders that are not present
  // now are dropped.
  LoadFolderList(kFiltFoldersKey, FiltFolders);
  LoadFolderList(kQuickCheckFoldersKey, QuickCheckFolders);
  // Kept while absent: a disk that is not plugged in now still holds its playlists.
  LoadFolderList(kPlaylistFoldersKey, PlaylistFolders, false);

  for (const TListDef& def : kLists) {
    // Blanks around the stored text are trimmed before both the text and its list are set.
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
  // Only spaces and tabs count as blank here, so a value of just spaces falls back to the default
  // folder.
  const std::string cacheFolder =
      ReadRegString(reg, kSettingsKey, "CacheFolder", defaultCacheFolder);
  CacheFolder = WithTrailingSlash(
      cacheFolder.find_first_not_of(" \t") == std::string::npos ? defaultCacheFolder : cacheFolder);

  // Any stored text other than "0" hides the warning, not just "-1"; a missing value shows it.
  for (const TWarningDef& def : kWarnings)
    this->*def.Show = ReadRegString(reg, kSettingsKey, def.Name, "0") == "0";
}

void TSettings::LoadFolderList(std::string_view subkey, TStringList& list, bool onlyExisting) {
  list.clear();
  // Indices count from 0, and the first missing or empty value ends the list, so a gap hides every
  // later folder; SaveFolderList writes without gaps.
  for (int index = 0;; ++index) {
    const std::string folder = ReadRegString(registry_, subkey, std::to_string(index), "");
    if (folder.empty()) break;
    if (!onlyExisting || platform::IsFolder(folder)) list.push_back(folder);
  }
}

void TSettings::SaveFolderList(std::string_view subkey, const TStringList& list) {
  // Old values go first, so a shorter list leaves no higher indices behind for LoadFolderList to
  // read.
  ClearRegValues(registry_, subkey);
  for (size_t i = 0; i < list.size(); ++i)
    WriteRegString(registry_, subkey, std::to_string(i), list[i]);
}

bool TSettings::EnterIdenticalMethod() {
  // The identical method is refused while older or newer marking is on, and the saved rules stay
  // untouched.
  if (MarkOlderFiles || MarkNewerFiles) return false;
  // Only the first call records the kRules members, so entering twice without leaving keeps the
  // values the user had before the first entry.
  if (!RulesBeforeIdentical) {
    std::array<bool, 5> rules{};
    for (size_t i = 0; i < kRules.size(); ++i) rules[i] = this->*kRules[i];
    RulesBeforeIdentical = rules;
  }
  return true;
}

bool TSettings::LeaveIdenticalMethod() {
  // Answers false when nothing was recorded; otherwise restores the recorded rules and forgets
  // them, so a second call does nothing.
  if (!RulesBeforeIdentical) return false;
  for (size_t i = 0; i < kRules.size(); ++i) this->*kRules[i] = (*RulesBeforeIdentical)[i];
  RulesBeforeIdentical.reset();
  return true;
}

void TSettings::Save() {
  // The rules the user set, not those the identical-files method turned on for itself.
  std::array<bool, 5> now{};
  // now keeps the live rule values; the TRestore destructor puts them back when Save returns, and
  // also if a write throws.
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
            // 8-bit members and enums as integers.
            WriteRegInteger(reg, kSettingsKey, def.Name, int32_t(this->*member));
          }
        },
        def.Member);
  }
  for (const TCriteriaKeys& k : kCriteriaKeys) {
    const TFileCriteria& c = Criteria(k.Set);
    const std::string prefix = k.Prefix;
    // The sizes are stored in 32 bits, as they always were.
    const auto number = [&](const char* name, int64_t value) {
      // Sizes are 64-bit in memory, so a limit above 2147483647 wraps when stored, e.g. 3000000000
      // becomes -1294967296.
      WriteRegInteger(reg, kSettingsKey, prefix + name, int32_t(value));
    };
    WriteRegBool(reg, kSettingsKey, k.SmallerOn, c.SmallerOn);
    number("SmallerFileSize", c.Smaller);
    number("SmallerFileSizeType", c.SmallerType);
    WriteRegBool(reg, kSettingsKey, k.BiggerOn, c.BiggerOn);
    number("BiggerFileSize", c.Bigger);
    number("BiggerFileSizeType", c.BiggerType);
    WriteRegBool(reg, kSettingsKey, k.OlderOn, c.OlderOn);
    number("OlderFilesDate", c.Older);
    WriteRegBool(reg, kSettingsKey, k.NewerOn, c.NewerOn);
    number("NewerFilesDate", c.Newer);
    WriteRegBool(reg, kSettingsKey, k.WordsOn, c.WordsOn);
  }
  // Only the texts are written; Load rebuilds each list by splitting its text.
  for (const TListDef& def : kLists) WriteRegString(reg, kSettingsKey, def.Name, this->*def.Text);
  WriteRegString(reg, kSettingsKey, "CacheFolder", CacheFolder);
  for (const TWarningDef& def : kWarnings)
    WriteRegString(reg, kSettingsKey, def.Name, this->*def.Show ? "0" : "-1");
  // Each folder subkey is cleared and rewritten, so it holds only the folders that are listed now.
  SaveFolderList(kFiltFoldersKey, FiltFolders);
  SaveFolderList(kQuickCheckFoldersKey, QuickCheckFolders);
  SaveFolderList(kPlaylistFoldersKey, PlaylistFolders);
}

void TSettings::FillExtensionMasks(TStringList& masks) const {
  masks.clear();
  for (int t = 0; t < kImageTypeCount; ++t) {
    if (!HasFileType(TImageType(t))) continue;
    // With itMP3 and itWAV on, the masks become *.mp3, *.mp2, *.mp1, *.mpa, *.avi and *.wav, in
    // type order.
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

TFileCriteria& TSettings::Criteria(TCriteriaSet set) {
  // Reuses the const switch, so the mapping from set to member exists in one place only.
  return const_cast<TFileCriteria&>(std::as_const(*this).Criteria(set));
}

const TFileCriteria& TSettings::Criteria(TCriteriaSet set) const {
  // Exclusions, and any value outside the enum, fall through to the Exclusions member.
  switch (set) {
    case TCriteriaSet::Filter:
      return Filter;
    case TCriteriaSet::QuickCheck:
      return QuickCheck;
    case TCriteriaSet::Exclusions:
      break;
  }
  return Exclusions;
}

const TStringList& TSettings::CriteriaWords(TCriteriaSet set) const {
  switch (set) {
    case TCriteriaSet::Filter:
      return FiltExcludeFileNameWordsList;
    case TCriteriaSet::QuickCheck:
      return QuickCheckFileNameWordsList;
    case TCriteriaSet::Exclusions:
      break;
  }
  // The same fallthrough as Criteria: Exclusions and any unknown set answer
  // ExcludeFileNameWordsList.
  return ExcludeFileNameWordsList;
}

}  // namespace sonvera
