// Settings: keys, types, defaults and read rules against a temporary registry file.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <filesystem>

#include "TestSupport.h"
#include "base/DosDateTime.h"
#include "persist/FileMatchRules.h"
#include "persist/RegistryHelpers.h"
#include "persist/TMostRecentFiles.h"
#include "persist/TSettings.h"
#include "persist/TWindowPlacement.h"
#include "platform/Registry.h"

namespace sonvera {
namespace {

using platform::TRegistry;
using platform::TRegValue;
using test::TTempDir;

// The full registry path of the settings key. The Reg helpers further down take only the last
// part, such as "Settings" or "Sub", and add the program's root.
constexpr const char* kSettings = "\\Software\\Velorin\\Sonvera\\Settings";

// Returns the native 8-byte image of a double, the form float settings are stored in. It is used
// both to write a raw value and to compare what Save wrote.
std::vector<uint8_t> DoubleBytes(double v) {
  std::vector<uint8_t> b(8);
  std::memcpy(b.data(), &v, 8);
  return b;
}

// Each test gets its own registry file in a fresh temporary folder. HOME points inside that folder
// and XDG_DATA_HOME is unset, so the default cache folder is derived from this HOME.
class SettingsTest : public testing::Test {
 protected:
  TTempDir dir_;
  std::string path_ = dir_ / "user.reg";
  TRegistry reg_{path_};
  test::TScopedEnv home_{"HOME", dir_ / "home"};
  test::TScopedEnv data_{"XDG_DATA_HOME", std::nullopt};
};

TEST_F(SettingsTest, EmptyRegistryGivesDefaultsAndWritesNothing) {
  // Loading from a registry with no values must give every default without writing anything back,
  // as checked at the end.
  const TSettings s(reg_);
  // Every type but speech, WebM and audiobooks.
  EXPECT_EQ(s.FileTypes, 0xFFFFFu & ~(1u << itSPX | 1u << itWEBM | 1u << itM4B));
  EXPECT_EQ(s.Similarity, 70.0f);
  EXPECT_TRUE(s.MeasureTrueQuality);
  EXPECT_EQ(s.CacheName, "Default");
  // With XDG_DATA_HOME unset, the default lies under HOME's .local/share and ends in a delimiter.
  EXPECT_EQ(s.CacheFolder, dir_ / "home/.local/share/Velorin/Sonvera/");
  EXPECT_EQ(s.Columns, 0x7FFFFFFF);
  EXPECT_EQ(s.ColumnsAutoSize, 2);
  EXPECT_EQ(s.Priority, 2);
  EXPECT_EQ(s.NotDuplicateDiff, 15);
  EXPECT_TRUE(s.LoadLastProject && s.ShowUserCheckedColor && s.MarkLowerBitrateFiles &&
              s.MarkShorterDurEqualBitrate && s.Recurse && s.ContPlayback &&
              s.KeepFolderStructure && s.PreserveGroupOrder && s.ShowMoveWarning &&
              s.ShowDelWholeGroupWarning);
  EXPECT_FALSE(s.EnableLog || s.MinimizeToTray || s.ShowUserCheckedBold || s.EnableFilter ||
               s.NotDuplicateEnabled || s.MarkSmallerFileSizes || s.DeleteEmptyFolders);
  EXPECT_TRUE(s.ExcludeExtList.empty() && s.FiltFolders.empty() && s.QuickCheckFolders.empty());

  // Dates default to today at 00:00.
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  // A DOS date in the high 16 bits: years since 1980 from bit 25, the month from bit 21, the day
  // from bit 16. The low 16 bits, the time of day, stay zero, which is midnight.
  const int32_t today = int32_t(uint32_t(t.tm_year + 1900 - 1980) << 25 |
                                uint32_t(t.tm_mon + 1) << 21 | uint32_t(t.tm_mday) << 16);
  for (int32_t date : {s.Exclusions.Older, s.Exclusions.Newer, s.Filter.Older, s.Filter.Newer,
                       s.QuickCheck.Older, s.QuickCheck.Newer})
    EXPECT_EQ(date, today);
  // The constructor does not persist defaults, so the registry file is never created.
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(SettingsTest, NoFileTypeFallsBackToMp3AndWritesIt) {
  // Switching every known type key off leaves no type at all, which the loader does not keep.
  for (const char* key : kImageTypeKeys) reg_.Write(kSettings, key, TRegValue::Dword(0));
  const TSettings s(reg_);
  EXPECT_EQ(s.FileTypes, 1u << itMP3);
  // A second registry object on the same file proves the fallback was written to disk, with MP3 on
  // and the others still off.
  EXPECT_EQ(TRegistry(path_).Read(kSettings, "itMP3")->AsDword(), 1u);
  EXPECT_EQ(TRegistry(path_).Read(kSettings, "itWAV")->AsDword(), 0u);
}

TEST_F(SettingsTest, ValuesOfTheWrongTypeOrSizeGiveDefaults) {
  // Each value here is stored with a type or size its setting does not accept, except EnableLog,
  // which is a valid DWORD.
  reg_.Write(kSettings, "EnableLog", TRegValue::Dword(5));  // any non-zero is true
  reg_.Write(kSettings, "NotDuplicateDiff", TRegValue::String("30"));
  reg_.Write(kSettings, "Volume", TRegValue::Binary({1, 0, 0, 0}));
  reg_.Write(kSettings, "CacheName", TRegValue::Dword(1));
  reg_.Write(kSettings, "Recurse", TRegValue::Binary({0, 0, 0, 0}));
  // Three unusable Similarity values, a 4-byte binary, a DWORD and a 9-byte binary, each read back
  // as the default 70. The other wrongly typed values fall back to their defaults on every pass.
  for (const TRegValue& v : {TRegValue::Binary({0, 0, 0x8c, 0x42}), TRegValue::Dword(85),
                             TRegValue::Binary(std::vector<uint8_t>(9, 0))}) {
    reg_.Write(kSettings, "Similarity", v);
    const TSettings s(reg_);
    EXPECT_EQ(s.Similarity, 70.0f);
    EXPECT_TRUE(s.EnableLog);
    EXPECT_EQ(s.NotDuplicateDiff, 15);
    EXPECT_EQ(s.Volume, 0);
    EXPECT_EQ(s.CacheName, "Default");
    EXPECT_TRUE(s.Recurse);
  }
  // Only an 8-byte binary is read as the stored double, here narrowed to float.
  reg_.Write(kSettings, "Similarity", TRegValue::Binary(DoubleBytes(85.5)));
  EXPECT_EQ(TSettings(reg_).Similarity, 85.5f);
}

TEST_F(SettingsTest, FolderListsSkipMissingFoldersAndStopAtTheFirstGap) {
  const std::string a = dir_ / "a", b = dir_ / "b";
  std::filesystem::create_directories(a);
  std::filesystem::create_directories(b);
  // Folder lists are numbered values "0", "1", ... under a key of their own.
  const std::string key = "\\Software\\Velorin\\Sonvera\\FiltFolders";
  reg_.Write(key, "0", TRegValue::String(a));
  reg_.Write(key, "1", TRegValue::String(dir_ / "deleted"));
  reg_.Write(key, "2", TRegValue::String(b));
  TSettings s(reg_);
  // The missing folder at "1" is skipped, and reading goes on to "2".
  EXPECT_EQ(s.FiltFolders, (TStringList{a, b}));
  s.Save();
  TRegistry after(path_);
  // Saving renumbers what was kept without holes, so b moves from "2" to "1".
  EXPECT_EQ(after.ValueNames(key), (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(after.Read(key, "1")->AsString(), b);

  const std::string qc = "\\Software\\Velorin\\Sonvera\\QuickCheckFolders";
  reg_.Write(qc, "0", TRegValue::String(a));
  reg_.Write(qc, "2", TRegValue::String(b));
  // A missing value name, unlike a missing folder, ends the list: "2" after the gap at "1" is not
  // read.
  EXPECT_EQ(TSettings(reg_).QuickCheckFolders, TStringList{a});
}

TEST_F(SettingsTest, WordListsSplitStrictlyOnlyForQuickCheckNames) {
  reg_.Write(kSettings, "ExcludeFileNameWords", TRegValue::String("  live |demo take|"));
  reg_.Write(kSettings, "QuickCheckFileNameWords", TRegValue::String("live |demo take"));
  const TSettings s(reg_);
  EXPECT_EQ(s.ExcludeFileNameWords, "live |demo take|");  // trimmed when loaded
  // The exclusion list splits at blanks as well as at "|", and the trailing "|" leaves one empty
  // entry at the end.
  EXPECT_EQ(s.ExcludeFileNameWordsList, (TStringList{"live", "demo", "take", ""}));
  // The Quick Check list splits at "|" only and keeps each part as it is, including the blank
  // after "live".
  EXPECT_EQ(s.QuickCheckFileNameWordsList, (TStringList{"live ", "demo take"}));

  TSettings t(reg_);
  t.SetExcludeExt(" *.mp3|*.wav ");  // setters keep the text as given
  EXPECT_EQ(t.ExcludeExt, " *.mp3|*.wav ");
  // The list built by a setter is trimmed per entry even though the stored text is not.
  EXPECT_EQ(t.ExcludeExtList, (TStringList{"*.mp3", "*.wav"}));
  t.SetQuickCheckFileNameWords("a b|c");
  EXPECT_EQ(t.QuickCheckFileNameWordsList, (TStringList{"a b", "c"}));
  t.SetQuickCheckExt("\"*.m p3\"|*.ogg");
  // Quotes around a mask are removed, and the blank inside it stays.
  EXPECT_EQ(t.QuickCheckExtList, (TStringList{"*.m p3", "*.ogg"}));
  t.SetExcludeFileNameWords("");
  EXPECT_TRUE(t.ExcludeFileNameWordsList.empty());
}

TEST_F(SettingsTest, CacheFolderAlwaysEndsWithADelimiter) {
  reg_.Write(kSettings, "CacheFolder", TRegValue::String("/data/caches"));
  // A missing trailing delimiter is added, and one already present is not doubled.
  EXPECT_EQ(TSettings(reg_).CacheFolder, "/data/caches/");
  reg_.Write(kSettings, "CacheFolder", TRegValue::String("/data/caches/"));
  EXPECT_EQ(TSettings(reg_).CacheFolder, "/data/caches/");
  // An empty value is the default folder, never the file-system root.
  reg_.Write(kSettings, "CacheFolder", TRegValue::String(""));
  EXPECT_EQ(TSettings(reg_).CacheFolder, dir_ / "home/.local/share/Velorin/Sonvera/");
}

TEST_F(SettingsTest, WarningsAreStoredInverted) {
  reg_.Write(kSettings, "HideMoveWarningMsg", TRegValue::String("yes"));
  reg_.Write(kSettings, "HideDelWholeGroupWarningMsg", TRegValue::String("0"));
  TSettings s(reg_);
  // The stored flag means hide, so "yes" hides the move warning and "0" leaves the group warning
  // shown.
  EXPECT_FALSE(s.ShowMoveWarning);
  EXPECT_TRUE(s.ShowDelWholeGroupWarning);
  s.Save();
  // Save writes the hide flags as the texts "-1" and "0", whatever form was read.
  EXPECT_EQ(TRegistry(path_).Read(kSettings, "HideMoveWarningMsg")->AsString(), "-1");
  EXPECT_EQ(TRegistry(path_).Read(kSettings, "HideDelWholeGroupWarningMsg")->AsString(), "0");
}

TEST_F(SettingsTest, EveryMemberSurvivesSaveAndLoad) {
  const std::string folder = dir_ / "f";
  std::filesystem::create_directories(folder);
  // Every member is set away from its default, including odd values such as an empty cache name, a
  // negative size and 9999. Any field that Save or the loader drops then shows up as a mismatch.
  TSettings s(reg_);
  s.SetExcludeExt("*.wav|*.ogg");
  s.SetExcludeFileNameWords("live|demo");
  s.FiltExcludeExt = "*.mp3";
  s.FiltExcludeFileNameWords = "x";
  s.FiltExcludeFolderNameWords = "tmp|old";
  s.SetQuickCheckExt("*.aac");
  s.SetQuickCheckFileNameWords("copy of");
  s.PerformAction = TPerformAction(3);
  s.Volume = 25;
  s.Columns = 0x5A;
  s.ColumnsAutoSize = 6;
  s.Similarity = 83.7f;
  s.MinimizeToTray = s.ShowUserCheckedBold = s.EnableLog = s.MarkSmallerFileSizes = true;
  s.MarkOlderFiles = s.MarkNewerFiles = s.NotDuplicateEnabled = s.RemoveSingleFileGroups = true;
  s.LoadLastProject = s.ShowUserCheckedColor = s.MarkLowerBitrateFiles = false;
  s.MarkShorterDurEqualBitrate = s.Recurse = s.ContPlayback = false;
  s.KeepFolderStructure = s.PreserveGroupOrder = false;
  s.Priority = 5;
  s.MoveToFolder = "/dest";
  s.NotDuplicateDiff = 9999;
  s.FilterMode = TFilterMode(7);
  s.LastFolder = "/last";
  s.CacheName = "";
  s.FileTypes = 0x0A5A;
  s.FindMode = 5;
  s.Exclusions.SmallerOn = s.Exclusions.BiggerOn = true;
  s.Exclusions.Smaller = 123456;
  s.Exclusions.SmallerType = 2;
  s.Exclusions.Bigger = -5;
  s.Exclusions.BiggerType = 1;
  s.Exclusions.OlderOn = s.Exclusions.NewerOn = s.Exclusions.WordsOn = true;
  s.Exclusions.Older = 0x5A210000;
  s.Exclusions.Newer = 0x5B3F0000;
  s.AfterScan = TAfterScan(6);
  s.CacheFolder = "/caches/";
  s.EnableFilter = true;
  s.FiltFolders = {folder};
  s.Filter.SmallerOn = s.Filter.BiggerOn = true;
  s.Filter.Smaller = 10;
  s.Filter.SmallerType = 1;
  s.Filter.Bigger = 20;
  s.Filter.BiggerType = 2;
  s.Filter.OlderOn = s.Filter.NewerOn = true;
  s.Filter.Older = 1;
  s.Filter.Newer = 2;
  s.Filter.WordsOn = s.FiltDoNotMarkFolderNames = true;
  // Duplicate entries are kept: the list is not made unique.
  s.QuickCheckFolders = {folder, folder};
  s.PlaylistFolders = {folder, "/media/unplugged/Playlists/"};  // kept while absent
  s.QuickCheck.SmallerOn = s.QuickCheck.BiggerOn = true;
  s.QuickCheck.Smaller = 30;
  s.QuickCheck.SmallerType = 1;
  s.QuickCheck.Bigger = 40;
  s.QuickCheck.BiggerType = 2;
  s.QuickCheck.OlderOn = s.QuickCheck.NewerOn = s.QuickCheck.WordsOn = true;
  s.QuickCheck.Older = 3;
  s.QuickCheck.Newer = 4;
  s.DeleteEmptyFolders = true;
  s.ShowMoveWarning = s.ShowDelWholeGroupWarning = false;
  s.Save();

  // A second registry object reads the file afresh, so no value can come from the first object's
  // memory.
  TRegistry fresh(path_);
  const TSettings t(fresh);
  EXPECT_EQ(t.ExcludeExtList, (TStringList{"*.wav", "*.ogg"}));
  EXPECT_EQ(t.ExcludeFileNameWordsList, (TStringList{"live", "demo"}));
  EXPECT_EQ(t.FiltExcludeExtList, TStringList{"*.mp3"});
  EXPECT_EQ(t.FiltExcludeFileNameWordsList, TStringList{"x"});
  EXPECT_EQ(t.FiltExcludeFolderNameWordsList, (TStringList{"tmp", "old"}));
  EXPECT_EQ(t.QuickCheckExtList, TStringList{"*.aac"});
  EXPECT_EQ(t.QuickCheckFileNameWordsList, TStringList{"copy of"});
  EXPECT_EQ(int(t.PerformAction), 3);
  EXPECT_EQ(t.Volume, 25);
  EXPECT_EQ(t.Columns, 0x5A);
  EXPECT_EQ(t.ColumnsAutoSize, 6);
  EXPECT_EQ(t.Similarity, 83.7f);
  EXPECT_TRUE(t.MinimizeToTray && t.ShowUserCheckedBold && t.EnableLog && t.MarkSmallerFileSizes &&
              t.MarkOlderFiles && t.MarkNewerFiles && t.NotDuplicateEnabled &&
              t.RemoveSingleFileGroups);
  EXPECT_FALSE(t.LoadLastProject || t.ShowUserCheckedColor || t.MarkLowerBitrateFiles ||
               t.MarkShorterDurEqualBitrate || t.Recurse || t.ContPlayback ||
               t.KeepFolderStructure || t.PreserveGroupOrder);
  EXPECT_EQ(t.Priority, 5);
  EXPECT_EQ(t.MoveToFolder, "/dest");
  EXPECT_EQ(t.NotDuplicateDiff, 9999);
  EXPECT_EQ(int(t.FilterMode), 7);
  EXPECT_EQ(t.LastFolder, "/last");
  // An empty cache name is kept as written, whereas a value of the wrong type reads as the
  // default.
  EXPECT_EQ(t.CacheName, "");
  EXPECT_EQ(t.FileTypes, 0x0A5A);
  EXPECT_EQ(t.FindMode, 5);
  EXPECT_TRUE(t.Exclusions.SmallerOn && t.Exclusions.BiggerOn && t.Exclusions.OlderOn &&
              t.Exclusions.NewerOn && t.Exclusions.WordsOn);
  EXPECT_EQ(t.Exclusions.Smaller, 123456);
  EXPECT_EQ(t.Exclusions.SmallerType, 2);
  EXPECT_EQ(t.Exclusions.Bigger, -5);
  EXPECT_EQ(t.Exclusions.BiggerType, 1);
  EXPECT_EQ(t.Exclusions.Older, 0x5A210000);
  EXPECT_EQ(t.Exclusions.Newer, 0x5B3F0000);
  EXPECT_EQ(int(t.AfterScan), 6);
  EXPECT_EQ(t.CacheFolder, "/caches/");
  EXPECT_TRUE(t.EnableFilter);
  EXPECT_EQ(t.FiltFolders, TStringList{folder});
  EXPECT_TRUE(t.Filter.SmallerOn && t.Filter.BiggerOn && t.Filter.OlderOn && t.Filter.NewerOn &&
              t.Filter.WordsOn && t.FiltDoNotMarkFolderNames);
  EXPECT_EQ(t.Filter.Smaller, 10);
  EXPECT_EQ(t.Filter.SmallerType, 1);
  EXPECT_EQ(t.Filter.Bigger, 20);
  EXPECT_EQ(t.Filter.BiggerType, 2);
  EXPECT_EQ(t.Filter.Older, 1);
  EXPECT_EQ(t.Filter.Newer, 2);
  EXPECT_EQ(t.QuickCheckFolders, (TStringList{folder, folder}));
  EXPECT_EQ(t.PlaylistFolders, (TStringList{folder, "/media/unplugged/Playlists/"}));
  EXPECT_TRUE(t.QuickCheck.SmallerOn && t.QuickCheck.BiggerOn && t.QuickCheck.OlderOn &&
              t.QuickCheck.NewerOn && t.QuickCheck.WordsOn && t.DeleteEmptyFolders);
  EXPECT_EQ(t.QuickCheck.Smaller, 30);
  EXPECT_EQ(t.QuickCheck.SmallerType, 1);
  EXPECT_EQ(t.QuickCheck.Bigger, 40);
  EXPECT_EQ(t.QuickCheck.BiggerType, 2);
  EXPECT_EQ(t.QuickCheck.Older, 3);
  EXPECT_EQ(t.QuickCheck.Newer, 4);
  EXPECT_FALSE(t.ShowMoveWarning || t.ShowDelWholeGroupWarning);

  // Stored types: float as an 8-byte double, sizes as 32-bit integers, flags as DWORDs.
  EXPECT_EQ(fresh.Read(kSettings, "Similarity")->Data, DoubleBytes(double(83.7f)));
  EXPECT_EQ(fresh.Read(kSettings, "SmallerFileSize")->Type, platform::REG_DWORD);
  // Each file type is stored as its own 0/1 DWORD, taken from its bit of FileTypes.
  EXPECT_EQ(fresh.Read(kSettings, "itMP3")->AsDword(), 0u);
  EXPECT_EQ(fresh.Read(kSettings, "itWAV")->AsDword(), 1u);
}

// Each rule set's limits go through one struct, into the members that set stores.
TEST_F(SettingsTest, CriteriaOfEachRuleSet) {
  // Each rule set keeps its own limits in the settings, and the one struct carries them in and
  // out.
  TSettings s(reg_);
  TFileCriteria c;
  c.SmallerOn = c.BiggerOn = c.OlderOn = c.NewerOn = c.WordsOn = true;
  c.Smaller = 5;
  c.SmallerType = 2;
  c.Bigger = 700;
  c.BiggerType = 1;
  c.Older = 0x50000000;
  c.Newer = 0x5A000000;
  // SetCriteria copies the struct into the set named and leaves the other two alone.
  s.SetCriteria(TCriteriaSet::Filter, c);
  EXPECT_TRUE(s.Filter.SmallerOn && s.Filter.WordsOn);
  EXPECT_EQ(s.Filter.Smaller, 5);
  EXPECT_EQ(s.Filter.BiggerType, 1);
  EXPECT_EQ(s.Filter.Newer, 0x5A000000);
  EXPECT_FALSE(s.Exclusions.SmallerOn);  // the other sets stay
  EXPECT_FALSE(s.QuickCheck.SmallerOn);
  s.SetCriteria(TCriteriaSet::QuickCheck, c);
  EXPECT_EQ(s.QuickCheck.Bigger, 700);
  EXPECT_TRUE(s.QuickCheck.WordsOn);
  c.Smaller = int64_t(1) << 40;  // the exclusions keep 64-bit sizes
  s.SetCriteria(TCriteriaSet::Exclusions, c);
  EXPECT_EQ(s.Exclusions.Smaller, int64_t(1) << 40);

  s.SetQuickCheckFileNameWords("live|demo");
  // Criteria reads each set back into the shared struct, and all three hold what was written.
  for (const TCriteriaSet set :
       {TCriteriaSet::Exclusions, TCriteriaSet::Filter, TCriteriaSet::QuickCheck}) {
    const TFileCriteria back = s.Criteria(set);
    EXPECT_TRUE(back.SmallerOn && back.BiggerOn && back.OlderOn && back.NewerOn && back.WordsOn);
    EXPECT_EQ(back.Older, 0x50000000);
    EXPECT_EQ(back.BiggerType, 1);
  }
  // CriteriaWords returns the set's own list member, not a copy, as the address comparison shows.
  EXPECT_EQ(&s.CriteriaWords(TCriteriaSet::QuickCheck), &s.QuickCheckFileNameWordsList);
  EXPECT_EQ(s.CriteriaWords(TCriteriaSet::QuickCheck).size(), 2u);
  EXPECT_EQ(&s.CriteriaWords(TCriteriaSet::Filter), &s.FiltExcludeFileNameWordsList);
}

TEST_F(SettingsTest, ExtensionMasksFollowTheFileTypes) {
  TSettings s(reg_);
  TStringList masks = {"stale"};
  // FillExtensionMasks replaces the list's content ("stale" is gone) with the masks of the enabled
  // types. The defaults give the list below.
  s.FillExtensionMasks(masks);
  EXPECT_EQ(masks,
            (TStringList{"*.mp3", "*.mp2",  "*.mp1",  "*.mpa",  "*.avi", "*.wav", "*.ogg", "*.oga",
                         "*.aif", "*.aiff", "*.aifc", "*.flac", "*.wma", "*.wv",  "*.mpc", "*.aac",
                         "*.mp4", "*.m4a",  "*.m4p",  "*.m4r",  "*.ac3", "*.ape", "*.tta", "*.opus",
                         "*.mka", "*.caf",  "*.w64",  "*.dsf",  "*.dff"}));
  s.FileTypes = 0;
  s.SetFileType(itTTA, true);
  s.SetFileType(itAIFF, true);
  s.SetFileType(itM4B, true);
  // The order follows the types, not the order of the SetFileType calls: AIFF's three masks come
  // before TTA's although TTA was set first. M4B, off by default, now appears.
  s.FillExtensionMasks(masks);
  EXPECT_EQ(masks, (TStringList{"*.aif", "*.aiff", "*.aifc", "*.tta", "*.m4b"}));
}

// Settings kept by a version that knew twelve types: those read as stored, the newer ones take
// their defaults.
TEST_F(SettingsTest, FileTypesOfAnOlderVersionStillRead) {
  // Only the first twelve type keys are written, all true except WAV's, and the keys of later
  // types stay absent.
  for (int t = 0; t < 12; ++t) WriteRegBool(reg_, "Settings", kImageTypeKeys[t], t != itWAV);
  const TSettings s(reg_);
  EXPECT_FALSE(s.HasFileType(itWAV));
  EXPECT_TRUE(s.HasFileType(itMP3));
  EXPECT_TRUE(s.HasFileType(itOPUS));
  // An absent key gives the type's default, and M4B is off by default.
  EXPECT_FALSE(s.HasFileType(itM4B));
}

TEST_F(SettingsTest, HelpersCreateKeysAndClearValues) {
  // The helpers take a subkey name and write below the program's root key, creating the key as
  // needed.
  WriteRegInteger(reg_, "Sub", "N", -7);
  WriteRegFloat(reg_, "Sub", "F", 1.25);
  WriteRegString(reg_, "Sub", "S", "text");
  WriteRegBool(reg_, "Sub", "B", true);
  EXPECT_EQ(ReadRegInteger(reg_, "Sub", "N", 0), -7);
  EXPECT_EQ(ReadRegFloat(reg_, "Sub", "F", 0), 1.25);
  EXPECT_EQ(ReadRegString(reg_, "Sub", "S", ""), "text");
  EXPECT_TRUE(ReadRegBool(reg_, "Sub", "B", false));
  // Reading an integer from a string value gives the default passed in.
  EXPECT_EQ(ReadRegInteger(reg_, "Sub", "S", 3), 3);
  EXPECT_EQ(ReadRegString(reg_, "Missing", "S", "d"), "d");
  // Clearing removes the values but keeps the key; on a missing key it neither fails nor creates
  // it.
  ClearRegValues(reg_, "Sub");
  ClearRegValues(reg_, "Missing");  // nothing happens
  EXPECT_TRUE(reg_.KeyExists("\\Software\\Velorin\\Sonvera\\Sub"));
  EXPECT_TRUE(reg_.ValueNames("\\Software\\Velorin\\Sonvera\\Sub").empty());
  EXPECT_FALSE(reg_.KeyExists("\\Software\\Velorin\\Sonvera\\Missing"));
}

// ---------------------------------------------------------------------------------------------
// File match rules: the auto-check exclusions and the Quick Check criteria

TEST_F(SettingsTest, AutoCheckExclusions) {
  TSettings s(reg_);
  // Extension masks match regardless of case: "*.MP3" excludes "a.mp3".
  s.SetExcludeExt("*.MP3");
  EXPECT_TRUE(IsExcludedFromAutoCheck(s, "/m/a.mp3", 10, 0));
  EXPECT_FALSE(IsExcludedFromAutoCheck(s, "/m/a.flac", 10, 0));
  s.SetExcludeExt("");

  struct TWordCase {
    const char* words;
    const char* file;
    bool excluded;
  };
  const TWordCase words[] = {
      {"live remix", "/m/Song (Live).mp3", true},
      {"live remix", "/m/Delivery.mp3", true},       // a word is a substring test
      {"my song|remix", "/m/Other Song.mp3", true},  // blanks split the exclusion words
      {"track??", "/m/Track01.mp3", true},           // the mask covers the whole name
      {"track??", "/m/Track001.mp3", false},
      {"track*", "/m/Track001.mp3", true},
      {"01", "/m/Track01.mp3", true},
      {"song.live", "/m/Song.Live.mp3", true},  // the name without its last extension
      {"mp3", "/m/Song.Live.mp3", false},
      {"[ab]ird", "/m/Bird.mp3", true},
      {"[!ab]ird", "/m/Bird.mp3", false},
      {"[ab", "/m/Bird.mp3", false},  // an unclosed set answers, and does not match here
  };
  // Each case sets the words anew. The size 10 and date 0 pass, since the size and date tests are
  // off, so only the words can exclude.
  s.Exclusions.WordsOn = true;
  for (const TWordCase& c : words) {
    s.SetExcludeFileNameWords(c.words);
    EXPECT_EQ(IsExcludedFromAutoCheck(s, c.file, 10, 0), c.excluded) << c.words << " " << c.file;
  }
  s.Exclusions.WordsOn = false;
  s.SetExcludeFileNameWords("live");
  EXPECT_FALSE(IsExcludedFromAutoCheck(s, "/m/Live.mp3", 10, 0));  // switched off

  // Sizes are strict; a limit of 0 disables the test.
  s.Exclusions.SmallerOn = true;
  s.Exclusions.Smaller = 1;
  s.Exclusions.SmallerType = 1;  // KBytes
  // With KBytes the limit is 1 × 1024 bytes, and a file must be strictly below it: 1023 is
  // excluded, 1024 is not.
  EXPECT_TRUE(IsExcludedFromAutoCheck(s, "/m/a.mp3", 1023, 0));
  EXPECT_FALSE(IsExcludedFromAutoCheck(s, "/m/a.mp3", 1024, 0));
  s.Exclusions.Smaller = 0;
  // A limit of 0 switches the test off, so even an empty file stays.
  EXPECT_FALSE(IsExcludedFromAutoCheck(s, "/m/a.mp3", 0, 0));
  s.Exclusions.BiggerOn = true;
  s.Exclusions.Bigger = 2;
  s.Exclusions.BiggerType = 2;  // MBytes
  // 2 MBytes is 2 097 152 bytes: a file of that size is kept, and one byte more is excluded.
  EXPECT_FALSE(IsExcludedFromAutoCheck(s, "/m/a.mp3", 2097152, 0));
  EXPECT_TRUE(IsExcludedFromAutoCheck(s, "/m/a.mp3", 2097153, 0));
  s.Exclusions.BiggerType = 3;  // no such unit: no test
  EXPECT_FALSE(IsExcludedFromAutoCheck(s, "/m/a.mp3", int64_t(1) << 40, 0));

  s.Exclusions.OlderOn = true;
  s.Exclusions.Older = 1000;
  s.Exclusions.NewerOn = true;
  s.Exclusions.Newer = 2000;
  // Dates are compared strictly on both sides: 999 is older than 1000 and excluded, 1000 itself is
  // kept, and 2001 is newer than 2000.
  EXPECT_TRUE(IsExcludedFromAutoCheck(s, "/m/a.mp3", 5, 999));
  EXPECT_FALSE(IsExcludedFromAutoCheck(s, "/m/a.mp3", 5, 1000));
  EXPECT_TRUE(IsExcludedFromAutoCheck(s, "/m/a.mp3", 5, 2001));
  EXPECT_TRUE(IsExcludedFromAutoCheck(s, "/m/a.mp3", 5, -1));  // an unreadable date is old
}

TEST_F(SettingsTest, QuickCheckCriteria) {
  TSettings s(reg_);
  // With no folders, words, masks or limits set, nothing matches Quick Check.
  EXPECT_FALSE(MatchesQuickCheck(s, "/music/a.mp3", 10, 0));  // no criterion
  s.QuickCheckFolders = {"/music/"};
  EXPECT_TRUE(MatchesQuickCheck(s, "/music/rock/a.mp3", 10, 0));
  // The folder entry ends in a delimiter, so it matches paths inside that folder only, not "/music
  // old".
  EXPECT_FALSE(MatchesQuickCheck(s, "/music old/a.mp3", 10, 0));
  s.QuickCheckFolders = {""};
  EXPECT_FALSE(MatchesQuickCheck(s, "/music/a.mp3", 10, 0));  // an empty entry matches nothing

  s.SetQuickCheckFileNameWords("my song|remix");  // split at "|" only
  s.QuickCheck.WordsOn = true;
  // A phrase with a blank stays whole, so "Other Song" lacks "my song"; the case of letters does
  // not matter.
  EXPECT_FALSE(MatchesQuickCheck(s, "/m/Other Song.mp3", 10, 0));
  EXPECT_TRUE(MatchesQuickCheck(s, "/m/My Song 2.mp3", 10, 0));
  // An empty or blank word (a list ending in "|") matches nothing, here and in the exclusions
  // and the scan filter.
  s.SetQuickCheckFileNameWords("remix|");
  EXPECT_FALSE(MatchesQuickCheck(s, "/m/Other Song.mp3", 10, 0));
  EXPECT_TRUE(MatchesQuickCheck(s, "/m/Song (Remix).mp3", 10, 0));
  s.SetQuickCheckFileNameWords("remix|  ");
  EXPECT_FALSE(MatchesQuickCheck(s, "/m/Other Song.mp3", 10, 0));
  // A doubled "|" leaves empty words in the exclusions as well, and they exclude nothing.
  s.SetExcludeFileNameWords("live||");
  s.Exclusions.WordsOn = true;
  EXPECT_FALSE(IsExcludedFromAutoCheck(s, "/m/Other Song.mp3", 10, 0));
  EXPECT_TRUE(IsExcludedFromAutoCheck(s, "/m/Live at Home.mp3", 10, 0));
  s.Exclusions.WordsOn = false;
  s.QuickCheck.WordsOn = false;

  s.SetQuickCheckExt("*.wav|*.OGG");
  // Quick Check masks also ignore case: "*.OGG" matches "a.ogg".
  EXPECT_TRUE(MatchesQuickCheck(s, "/m/a.ogg", 10, 0));
  s.SetQuickCheckExt("");

  s.QuickCheck.BiggerOn = true;
  s.QuickCheck.Bigger = 5000;
  s.QuickCheck.BiggerType = 2;  // 5 242 880 000 bytes
  // 4 GiB, which is 4 294 967 296 bytes, is below the limit. One byte above the limit matches,
  // since the test is strict.
  EXPECT_FALSE(MatchesQuickCheck(s, "/m/a.mp3", int64_t(4) << 30, 0));
  EXPECT_TRUE(MatchesQuickCheck(s, "/m/a.mp3", 5242880001, 0));
  s.QuickCheck.Bigger = 0;  // no minimum: every non-empty file
  EXPECT_TRUE(MatchesQuickCheck(s, "/m/a.mp3", 1, 0));
  // With a zero minimum, the strict test still leaves out a file of 0 bytes.
  EXPECT_FALSE(MatchesQuickCheck(s, "/m/a.mp3", 0, 0));
  s.QuickCheck.BiggerOn = false;

  s.QuickCheck.SmallerOn = true;
  s.QuickCheck.Smaller = 0;  // a smaller-size limit of 0 disables the test
  EXPECT_FALSE(MatchesQuickCheck(s, "/m/a.mp3", 0, 0));
  s.QuickCheck.SmallerOn = false;

  // From the file system: a missing file has size 0 and date -1, older than any date.
  s.QuickCheck.OlderOn = true;
  s.QuickCheck.Older = 0;
  // These calls read size and date from disk. The missing file's -1 is below the limit 0, so it
  // matches, while the existing file's current date is not older.
  EXPECT_TRUE(MatchesQuickCheck(s, dir_ / "missing.mp3"));
  test::WriteFile(dir_ / "here.mp3", "abc");
  EXPECT_FALSE(MatchesQuickCheck(s, dir_ / "here.mp3"));
  s.QuickCheck.OlderOn = false;
  s.QuickCheck.SmallerOn = true;
  s.QuickCheck.Smaller = 4;
  EXPECT_TRUE(MatchesQuickCheck(s, dir_ / "here.mp3"));  // 3 bytes now
}

// ---------------------------------------------------------------------------------------------
// Recent projects

TEST(MostRecentFiles, StoredFormOrderAndLimits) {
  TTempDir dir;
  TRegistry reg(dir / "user.reg");
  const std::string root = "\\Software\\Velorin\\Sonvera\\";
  // Recent entries are numbered values from MRU1 under the program's root key.
  reg.Write(root, "MRU1", TRegValue::String("/p/one.svpf"));
  reg.Write(root, "MRU3", TRegValue::String("/p/three.svpf"));  // after a gap: not loaded
  TMostRecentFiles mru(reg, root);
  mru.SetMaxFiles(5);
  // Load stops at MRU2, which is absent, so only MRU1 is read.
  mru.Load();
  EXPECT_EQ(mru.Files(), std::vector<std::string>{"/p/one.svpf"});

  mru.AddFile("/p/one.svpf");  // already first
  for (const char* p : {"/p/b", "/p/c", "/p/d"}) mru.AddFile(p);
  mru.AddFile("/p/c");  // moves to the top
  // Each new entry goes on top, and re-adding "/p/c" moves it up without making a duplicate.
  EXPECT_EQ(mru.Files(), (std::vector<std::string>{"/p/c", "/p/d", "/p/b", "/p/one.svpf"}));
  mru.AddFile("/p/e");
  mru.AddFile("/p/f");  // a sixth drops the oldest
  EXPECT_EQ(mru.Files(), (std::vector<std::string>{"/p/f", "/p/e", "/p/c", "/p/d", "/p/b"}));
  mru.Save();
  TMostRecentFiles again(reg, root);
  again.SetMaxFiles(5);
  again.Load();
  EXPECT_EQ(again.Files(), mru.Files());
  // Save writes newest first from MRU1, so the oldest of five, "/p/b", lands in MRU5.
  EXPECT_EQ(reg.Read(root, "MRU5")->AsString(), "/p/b");

  // Limits: 0 stores 1, above 8 stores 8; a blank value is skipped.
  again.SetMaxFiles(0);
  // A maximum of 0 is raised to 1, and the list is trimmed at once.
  EXPECT_EQ(again.MaxFiles(), 1);
  EXPECT_EQ(again.Files().size(), 1u);
  again.SetMaxFiles(20);
  EXPECT_EQ(again.MaxFiles(), 8);
  reg.Write(root, "MRU1", TRegValue::String("  "));
  // Load reads the registry again. The blank MRU1 is skipped without ending the list, and MRU2 to
  // MRU5 follow.
  again.Load();
  EXPECT_EQ(again.Files(), (std::vector<std::string>{"/p/e", "/p/c", "/p/d", "/p/b"}));

  // Captions carry a 1-based "&n" prefix, then the full path or only the file name. An "&" in the
  // name is doubled so the menu shows it literally, and the folder's "&" goes with the folder.
  EXPECT_EQ(TMostRecentFiles::EntryCaption(0, "/p/a b.svpf", true), "&1  /p/a b.svpf");
  EXPECT_EQ(TMostRecentFiles::EntryCaption(2, "/p/a b.svpf", false), "&3  a b.svpf");
  EXPECT_EQ(TMostRecentFiles::EntryCaption(1, "/p/R&B/a&b.svpf", false), "&2  a&&b.svpf");
}

TEST(MostRecentFiles, ChoosingAnEntry) {
  TTempDir dir;
  TRegistry reg(dir / "user.reg");
  TMostRecentFiles mru(reg, "\\Software\\Velorin\\Sonvera\\");
  const std::string kept = dir / "kept.svpf", gone = dir / "gone.svpf";
  test::WriteFile(kept, "x");
  mru.AddFile(kept);
  mru.AddFile(gone);
  // Choose takes a 0-based index. After the two adds the list is gone, kept, so 1 is kept, which
  // exists and moves to the top.
  EXPECT_EQ(mru.Choose(1), kept);  // exists: to the top
  EXPECT_EQ(mru.Files(), (std::vector<std::string>{kept, gone}));
  // Now index 1 is the missing file: it is removed, and nothing is returned.
  EXPECT_EQ(mru.Choose(1), std::nullopt);  // gone: removed
  EXPECT_EQ(mru.Files(), std::vector<std::string>{kept});
  mru.RemoveMissingFiles = true;
  mru.AddFile(gone);
  mru.Save();
  mru.Load();
  // With RemoveMissingFiles set, the missing file added before Save does not survive the Save and
  // Load.
  EXPECT_EQ(mru.Files(), std::vector<std::string>{kept});
}

// ---------------------------------------------------------------------------------------------
// Window placement

TEST(WindowPlacement, StoredFormAndRestoreRules) {
  TTempDir dir;
  TRegistry reg(dir / "user.reg");
  // With no stored value, Read gives nothing; this is the first-start case.
  EXPECT_FALSE(TWindowPlacement::Read(reg, "MainForm").has_value());  // first start
  TWindowPlacement{10, 20, 1010, 720}.Write(reg, "MainForm");
  const auto stored = reg.Read("\\Software\\Velorin\\Sonvera\\MainForm", "MainForm");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->Type, platform::REG_BINARY);
  // Sixteen bytes: the four values given to Write, each as a little-endian 32-bit integer, in the
  // order given.
  EXPECT_EQ(stored->Data,
            (std::vector<uint8_t>{10, 0, 0, 0, 20, 0, 0, 0, 0xF2, 3, 0, 0, 0xD0, 2, 0, 0}));
  const auto back = TWindowPlacement::Read(reg, "MainForm");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Right, 1010);
  reg.Write("\\Software\\Velorin\\Sonvera\\MainForm", "MainForm", TRegValue::Binary({1, 2, 3}));
  EXPECT_FALSE(TWindowPlacement::Read(reg, "MainForm").has_value());  // not 16 bytes

  // On a 1920 x 1080 desktop at 0,0.
  const auto on = [](TWindowPlacement p) { return TPlacementChange::For(p, 0, 0, 1920, 1080); };
  // This stored form asks for a maximized window.
  EXPECT_TRUE(on({0, -999, 0, 0}).Maximize);
  const TPlacementChange normal = on({10, 20, 1010, 720});
  EXPECT_FALSE(normal.Maximize);
  EXPECT_EQ(normal.Left, 10);
  EXPECT_EQ(normal.Top, 20);
  // Width and height come from the differences of the stored values: 1010 - 10 = 1000 and 720 - 20
  // = 700.
  EXPECT_EQ(normal.Width, 1000);
  EXPECT_EQ(normal.Height, 700);
  const TPlacementChange off = on({1915, 1075, -5, -5});  // a monitor that is gone
  // A placement that does not fit the desktop changes nothing: every field is left empty, so the
  // window keeps its own place and size.
  EXPECT_EQ(off.Left, std::nullopt);
  EXPECT_EQ(off.Top, std::nullopt);
  EXPECT_EQ(off.Width, std::nullopt);
  EXPECT_EQ(off.Height, std::nullopt);
}

}  // namespace
}  // namespace sonvera
