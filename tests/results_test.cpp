// The results without a window: cell texts, filling, both sort modes, pruning, the navigation
// keys, auto check and the manual check operations.
#include <gtest/gtest.h>

#include <memory>

#include "ResultGroups.h"
#include "TestSupport.h"
#include "base/ByteSize.h"
#include "fileops/PerformReport.h"
#include "persist/TSettings.h"
#include "platform/Registry.h"
#include "results/AutoCheck.h"
#include "results/CheckOperations.h"
#include "results/ExportWriters.h"
#include "results/ResultColumns.h"
#include "results/TDFinder.h"
#include "results/TResultList.h"

namespace sonvera {
namespace {

// A finder with groups of records made from (name, bit rate, size, date) tuples.
class ResultsTest : public testing::Test {
 protected:
  struct TFile {
    const char* Name;
    uint32_t BitRate = 128;
    int64_t Size = 1000;
    int32_t Date = 100;
    float Similarity = 0;
  };

  TDGroup& Group(std::initializer_list<TFile> files) {
    std::vector<test::TResultFile> made;
    for (const TFile& f : files)
      made.push_back({.Path = std::string("/music/") + f.Name,
                      .BitRate = f.BitRate,
                      .Size = f.Size,
                      .Date = f.Date,
                      .Similarity = f.Similarity});
    return test::AddResultGroup(finder_, made);
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const TResultRow& row : list_.Rows()) names.push_back(row.Record->FileName);
    return names;
  }
  std::vector<int> States(const TDGroup& group) const {
    std::vector<int> states;
    for (const TGroupMember& m : group) states.push_back(m.Record->CheckState);
    return states;
  }

  test::TTempDir dir_;
  platform::TRegistry registry_{dir_ / "user.reg"};
  TSettings settings_{registry_};
  TDFinder finder_;
  TResultList list_{finder_};
};

TEST(ResultTexts, DurationsResolutionsSizesAndPercentages) {
  const std::pair<uint32_t, const char*> durations[] = {
      {59, "0:59"}, {60, "1:00"}, {61, "1:01"}, {125, "2:05"}, {600, "10:00"}, {3600, "60:00"}};
  for (const auto& [seconds, text] : durations) EXPECT_EQ(DurationText(seconds), text);
  EXPECT_EQ(BitResolutionText(24, 2), "24 bit (stereo)");
  EXPECT_EQ(BitResolutionText(16, 1), "16 bit (mono)");
  EXPECT_EQ(BitResolutionText(16, 5), "16 bit (5ch)");
  const std::pair<int64_t, const char*> sizes[] = {
      {0, "0 bytes"},       {532, "532 bytes"},           {1023, "1023 bytes"},
      {1536, "1.50 KB"},    {23506, "22.9 KB"},           {2400016, "2.28 MB"},
      {1047552, "0.99 MB"}, {int64_t(3) << 30, "3.00 GB"}};
  for (const auto& [bytes, text] : sizes) EXPECT_EQ(FormatByteSize(bytes), text) << bytes;
  EXPECT_EQ(SimilarityPercent(0, true), 100);  // the file that opened the group
  EXPECT_EQ(SimilarityPercent(0.854f, true), 85);
  EXPECT_EQ(SimilarityPercent(0.999f, true), 99);
  EXPECT_EQ(SimilarityPercent(0.5f, false), 100);  // identical files, equal sizes
}

TEST_F(ResultsTest, FillBandsNumbersAndCells) {
  Group({{"a.mp3"}, {"b.mp3", 192, 1000, 100, 0.854f}, {"c.mp3", 320, 1000, 100, 0.999f}});
  finder_.AddGroup(std::make_unique<TDGroup>());  // empty: no rows, no band
  Group({{"d.mp3"}, {"e.mp3"}});
  list_.Fill(cmAudio);
  ASSERT_EQ(list_.Size(), 5u);
  std::vector<int> bands, percents, numbers;
  for (const TResultRow& row : list_.Rows()) {
    bands.push_back(row.Band);
    percents.push_back(list_.SimilarityPercent(row));
    numbers.push_back(list_.GroupNumber(row));
  }
  EXPECT_EQ(bands, (std::vector<int>{0, 0, 0, 1, 1}));
  EXPECT_EQ(percents, (std::vector<int>{100, 85, 99, 100, 100}));
  EXPECT_EQ(numbers, (std::vector<int>{1, 1, 1, 3, 3}));  // position when not numbered
  finder_.NumberGroups();
  EXPECT_EQ(list_.GroupNumber(list_.Rows()[3]), 3);
  EXPECT_EQ(list_.CellText(list_.Rows()[1], rcFolder), "/music/");
  EXPECT_EQ(list_.CellText(list_.Rows()[1], rcSimilarity), "85%");
  EXPECT_EQ(list_.CellText(list_.Rows()[2], rcBitRate), "320");
  list_.Fill(cmIdentical);
  EXPECT_EQ(list_.SimilarityPercent(list_.Rows()[1]), 100);
}

// The rows never outlive what they show: whatever frees records or groups (a new scan, the
// play-time rule, a project load, the finder itself) takes their rows first, inside one change.
TEST_F(ResultsTest, RowsGoBeforeTheirRecordsAndGroups) {
  std::vector<std::string> calls;
  list_.OnChanges([&](bool before) { calls.push_back(before ? "before" : "after"); },
                  [&](const TFileRecord& r) { calls.push_back("changed " + r.FileName); });
  Group({{"a.mp3"}, {"b.mp3"}});
  TDGroup& second = Group({{"c.mp3"}, {"d.mp3"}});
  list_.Fill(cmAudio);

  finder_.DropUngrouped();  // frees nothing: no rows change
  EXPECT_TRUE(calls.empty());
  second[1]->Duration = 400;  // the play-time rule dissolves the second group
  finder_.ApplyPlayTimeRule(10);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.mp3", "b.mp3"}));
  EXPECT_EQ(calls, (std::vector<std::string>{"before", "after"}));
  finder_.AnnounceChanged(*finder_.Files()[0]);
  EXPECT_EQ(calls.back(), "changed a.mp3");

  finder_.Reset();
  EXPECT_EQ(list_.Size(), 0u);
  EXPECT_EQ(calls.size(), 5u);

  // A finder that goes before the rows takes them with it, and the list lets go of it.
  auto early = std::make_unique<TDFinder>();
  auto rows = std::make_unique<TResultList>(*early);
  test::AddResultGroup(*early, {{.Path = "/m/x.mp3"}, {.Path = "/m/y.mp3"}});
  rows->Fill(cmAudio);
  ASSERT_EQ(rows->Size(), 2u);
  early.reset();
  EXPECT_EQ(rows->Size(), 0u);
  rows.reset();
}

TEST_F(ResultsTest, SortingWithAndWithoutGroups) {
  Group({{"a1.mp3", 128}, {"a2.mp3", 320}});
  Group({{"b1.mp3", 256}, {"b2.mp3", 64}});
  Group({{"c1.mp3", 192}});
  finder_.NumberGroups();
  for (const auto& r : finder_.Files()) r->CheckState = 2;
  // Groups kept: inside each group the highest first, groups by their first file.
  finder_.SortGroups(rcBitRate, true);
  list_.Fill(cmAudio);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a2.mp3", "a1.mp3", "b1.mp3", "b2.mp3", "c1.mp3"}));
  std::vector<int> numbers, bands;
  for (const TResultRow& row : list_.Rows()) {
    numbers.push_back(list_.GroupNumber(row));
    bands.push_back(row.Band);
  }
  EXPECT_EQ(numbers, (std::vector<int>{1, 1, 2, 2, 3}));  // numbers stay
  EXPECT_EQ(bands, (std::vector<int>{0, 0, 1, 1, 0}));    // bands alternate anew
  EXPECT_TRUE(std::all_of(finder_.Files().begin(), finder_.Files().end(),
                          [](const auto& r) { return r->CheckState == 2; }));
  finder_.SortGroups(rcGroup, true);
  list_.Fill(cmAudio);
  EXPECT_EQ(list_.GroupNumber(list_.Rows()[0]), 3);
  finder_.SortGroups(rcCheckBox, false);  // the check-box column moves nothing
  list_.Fill(cmAudio);
  EXPECT_EQ(list_.GroupNumber(list_.Rows()[0]), 3);

  // Rows on their own: a row keeps its band; numbers compare numerically, sizes as 64 bits.
  list_.SortRows(rcBitRate, false);
  EXPECT_EQ(Names(), (std::vector<std::string>{"b2.mp3", "a1.mp3", "c1.mp3", "b1.mp3", "a2.mp3"}));
  for (const TResultRow& row : list_.Rows()) EXPECT_EQ(row.Band, row.Record->FileName[0] == 'b');
}

TEST_F(ResultsTest, SortKeys) {
  TFileRecord a("/m/Zed.mp3", false), b("/m/alpha.mp3", false);
  const auto cmp = [&](int column, float sa, float sb, int ga = 0, int gb = 0) {
    return CompareByColumn(column, {&a, sa, ga}, {&b, sb, gb});
  };
  EXPECT_GT(cmp(rcFileName, 0, 0), 0);  // case ignored: alpha before Zed
  EXPECT_EQ(cmp(rcSimilarity, 0.8549f, 0.8501f), 0);
  EXPECT_NE(cmp(rcSimilarity, 0.8549f, 0.8349f), 0);
  EXPECT_EQ(cmp(rcSimilarity, 0, 0.995f), 0);  // 0 counts as 1.0
  EXPECT_LT(cmp(rcGroup, 0, 0, 2, 10), 0);
  a.FileSize = int64_t(3) << 30;
  b.FileSize = 100 << 20;
  EXPECT_GT(cmp(rcFileSize, 0, 0), 0);
}

TEST_F(ResultsTest, PruningAndNavigation) {
  TDGroup& pair = Group({{"a.mp3"}, {"b.mp3"}});
  Group({{"c.mp3"}, {"d.mp3"}, {"e.mp3"}});
  Group({{"f.mp3"}, {"g.mp3"}});
  list_.Fill(cmAudio);
  // Navigation: one group up or down; nothing past the ends.
  EXPECT_EQ(list_.NextBlock(0), 2u);
  EXPECT_EQ(list_.NextBlock(3), 5u);
  EXPECT_EQ(list_.NextBlock(6), std::nullopt);
  EXPECT_EQ(list_.PreviousBlock(6), 2u);
  EXPECT_EQ(list_.PreviousBlock(1), 0u);
  EXPECT_EQ(list_.PreviousBlock(0), std::nullopt);
  EXPECT_EQ(list_.GroupRun(3), (std::pair<size_t, size_t>{2, 4}));

  // One file of a pair removed: the other leaves the results with its group.
  pair.erase(pair.begin());
  EXPECT_TRUE(list_.PruneSingleFileGroups());
  EXPECT_EQ(Names(), (std::vector<std::string>{"c.mp3", "d.mp3", "e.mp3", "f.mp3", "g.mp3"}));
  EXPECT_EQ(finder_.Groups().size(), 2u);
  EXPECT_EQ(finder_.Files().size(), 6u);  // b.mp3 left; a.mp3 is the caller's to remove
  EXPECT_FALSE(list_.PruneSingleFileGroups());
}

// A group for the auto check tables: each file (its Path a bare name) in "/music/", or in
// "/exempt/" (whose files auto check never marks) where `exempt` says so; every check state set,
// so that a test sees each one rewritten.
TDGroup& AutoCheckGroup(TDFinder& finder, std::vector<test::TResultFile> files,
                        const std::vector<bool>& exempt) {
  finder.FolderList = {{"/music/", 0}, {"/exempt/", 1}};
  for (size_t i = 0; i < files.size(); ++i) {
    files[i].Path = (i < exempt.size() && exempt[i] ? "/exempt/" : "/music/") + files[i].Path;
    files[i].CheckState = 2;
  }
  return test::AddResultGroup(finder, files);
}

// The keep-best procedure over the cases its rules name.
TEST_F(ResultsTest, AutoCheckRules) {
  struct TCase {
    const char* what;
    std::vector<TFile> files;
    std::vector<bool> exemptFolder;  // files under the exempt folder
    bool lower, shorter, smaller, older, newer;
    std::vector<int> states;
  };
  const int32_t today = 1000;
  const std::vector<TCase> cases = {
      {"lower bit rate",
       {{"a.mp3", 128}, {"b.mp3", 192}, {"c.mp3", 192}},
       {},
       true,
       true,
       false,
       false,
       false,
       {1, 1, 0}},
      {"the last one's folder exempt",
       {{"a.mp3", 128}, {"b.mp3", 192}, {"c.mp3", 192}},
       {false, false, true},
       true,
       true,
       false,
       false,
       false,
       {1, 1, 0}},
      {"same rate: the smaller file",
       {{"a.mp3", 128, 4000000}, {"b.mp3", 128, 3900000}},
       {},
       true,
       true,
       false,
       false,
       false,
       {0, 1}},
      {"rates differ, bit-rate rule off",
       {{"a.mp3", 128}, {"b.mp3", 320}},
       {},
       false,
       true,
       false,
       false,
       false,
       {0, 0}},
      {"newer: both after midnight",
       {{"a.mp3", 128, 1, 1500}, {"b.mp3", 128, 1, 1600}},
       {},
       false,
       false,
       false,
       false,
       true,
       {1, 0}},
      {"newer: the earliest kept",
       {{"a.mp3", 128, 1, 900}, {"b.mp3", 128, 1, 800}},
       {},
       false,
       false,
       false,
       false,
       true,
       {1, 0}},
      {"older and lower: the date decides",
       {{"a.mp3", 320, 1, 500}, {"b.mp3", 128, 1, 900}},
       {},
       true,
       false,
       false,
       true,
       false,
       {1, 0}},
      {"smaller regardless of duration",
       {{"a.mp3", 128, 5}, {"b.mp3", 320, 9}},
       {},
       false,
       false,
       true,
       false,
       false,
       {1, 0}},
      {"no rule", {{"a.mp3", 128}, {"b.mp3", 320}}, {}, false, false, false, false, false, {0, 0}},
      {"every file exempt",
       {{"a.mp3", 128}, {"b.mp3", 320}},
       {true, true},
       true,
       true,
       false,
       false,
       false,
       {0, 0}},
  };
  for (const TCase& c : cases) {
    TDFinder finder;
    std::vector<test::TResultFile> made;
    for (const TFile& f : c.files)
      made.push_back({.Path = f.Name, .BitRate = f.BitRate, .Size = f.Size, .Date = f.Date});
    TDGroup& group = AutoCheckGroup(finder, made, c.exemptFolder);
    settings_.MarkLowerBitrateFiles = c.lower;
    settings_.MarkShorterDurEqualBitrate = c.shorter;
    settings_.MarkSmallerFileSizes = c.smaller;
    settings_.MarkOlderFiles = c.older;
    settings_.MarkNewerFiles = c.newer;
    TAutoCheck(settings_, finder, today).Group(group);
    EXPECT_EQ(States(group), c.states) << c.what;
  }
}

// "Keep the file of best true quality": the group is ranked by quality first (genuine lossless,
// then wider bandwidth), the rules break ties among the best; off, or with nothing measured,
// the rules alone decide.
TEST_F(ResultsTest, AutoCheckKeepsTheBestTrueQuality) {
  const TQuality genuine{22050, TQualityVerdict::Genuine, 16, false},
      fromMp3{16100, TQualityVerdict::LossyOrigin, 16, false},
      mp3Wide{19500, TQualityVerdict::None, 0, false},
      mp3Narrow{16000, TQualityVerdict::None, 0, false},
      upsampled{11000, TQualityVerdict::Upsampled, 16, false},
      genuineMono{22050, TQualityVerdict::Genuine, 16, true},
      // A genuine FLAC whose anti-alias filter cut at 20.6 kHz, and a 256k AAC of its master.
      flacUnsure{20600, TQualityVerdict::Unsure, 16, false},
      aac256{21500, TQualityVerdict::None, 0, false};
  struct TCase {
    const char* what;
    bool rule;
    std::vector<std::pair<uint32_t, TQuality>> files;  // bit rate, quality
    std::vector<bool> exemptFolder;
    std::vector<int> states;
  };
  const std::vector<TCase> cases = {
      {"a FLAC from an MP3 loses to a genuine one of lower bit rate",
       true,
       {{1411, fromMp3}, {900, genuine}},
       {},
       {1, 0}},
      {"off: the higher bit rate is kept, as always",
       false,
       {{1411, fromMp3}, {900, genuine}},
       {},
       {0, 1}},
      {"no genuine file: the wider bandwidth",
       true,
       {{320, mp3Narrow}, {192, mp3Wide}, {1411, upsampled}},
       {},
       {1, 0, 1}},
      {"two genuine copies: the rules choose (higher bit rate)",
       true,
       {{900, genuine}, {1000, genuine}, {1411, fromMp3}},
       {},
       {1, 0, 1}},
      {"a true second channel before a copied one",
       true,
       {{1411, genuineMono}, {900, genuine}},
       {},
       {1, 0}},
      {"nothing measured: the rules alone", true, {{320, {}}, {128, {}}}, {}, {0, 1}},
      {"an unsure verdict never gets a file checked: the bit rate keeps the FLAC",
       true,
       {{900, flacUnsure}, {256, aac256}},
       {},
       {0, 1}},
      {"a better file exempt: the worse eligible one is checked, the exempt kept",
       true,
       {{900, genuine}, {1411, fromMp3}},
       {true, false},
       {0, 1}},
  };
  for (const TCase& c : cases) {
    TDFinder finder;
    std::vector<test::TResultFile> made;
    for (size_t i = 0; i < c.files.size(); ++i)
      made.push_back(
          {.Path = std::string(1, char('a' + i)) + ".flac", .BitRate = c.files[i].first});
    TDGroup& group = AutoCheckGroup(finder, made, c.exemptFolder);
    for (size_t i = 0; i < c.files.size(); ++i) group[i]->Quality = c.files[i].second;
    settings_.KeepBestTrueQuality = c.rule;
    settings_.MarkLowerBitrateFiles = true;
    settings_.MarkShorterDurEqualBitrate = true;
    TAutoCheck(settings_, finder, 1000).Group(group);
    EXPECT_EQ(States(group), c.states) << c.what;
  }
}

TEST_F(ResultsTest, AutoCheckExclusionsAndTheStop) {
  TDGroup& group = Group({{"a.mp3", 128}, {"b live.mp3", 320}, {"c.mp3", 192}});
  settings_.Exclusions.WordsOn = true;
  settings_.SetExcludeFileNameWords("live");
  TAutoCheck(settings_, finder_, 0).Group(group);
  // An excluded file in the group: every eligible file is checked, the excluded one is kept.
  EXPECT_EQ(States(group), (std::vector<int>{1, 0, 1}));
  EXPECT_EQ(group[1].Record->RuleExcluded, 1);

  EXPECT_FALSE(TAutoCheck::AllFoldersExempt(finder_));        // no folders
  finder_.FolderList = {{"/music/", 1}, {"/music/sub/", 0}};  // under an exempt folder
  EXPECT_TRUE(TAutoCheck::AllFoldersExempt(finder_));
  finder_.FolderList.push_back({"/other/", 0});
  EXPECT_FALSE(TAutoCheck::AllFoldersExempt(finder_));
}

TEST_F(ResultsTest, ManualCheckOperations) {
  TDGroup& group = Group({{"a.mp3"}, {"b.mp3"}, {"c.mp3"}});
  std::vector<TFileRecord*> files;
  for (const TGroupMember& m : group) files.push_back(m.Record);
  const auto set = [&](std::vector<int> states) {
    for (size_t i = 0; i < files.size(); ++i) files[i]->CheckState = uint8_t(states[i]);
  };

  set({0, 1, 2});
  EXPECT_TRUE(checks::AnyUserChecked(files));
  EXPECT_TRUE(checks::Invert(files));
  EXPECT_EQ(States(group), (std::vector<int>{2, 0, 0}));
  set({2, 2, 2});
  EXPECT_FALSE(checks::Check(files));  // nothing changed: not modified
  EXPECT_TRUE(checks::Uncheck(files));
  EXPECT_FALSE(checks::Uncheck(files));
  EXPECT_FALSE(checks::AnyUserChecked(files));

  set({2, 0, 0});
  settings_.SetExcludeExt("*.mp3");
  files[2]->SetFullPath("/music/c.flac");
  EXPECT_TRUE(checks::CheckAllExceptExcluded(files, settings_, finder_));
  EXPECT_EQ(States(group), (std::vector<int>{0, 0, 2}));  // the excluded user check goes
  settings_.SetExcludeExt("");

  Group({{"d.mp3"}, {"e.mp3"}});
  EXPECT_TRUE(checks::CheckAllExceptFirstInGroup(finder_));
  EXPECT_EQ(States(group), (std::vector<int>{0, 2, 2}));

  set({0, 0, 0});
  settings_.SetQuickCheckExt("*.flac");
  EXPECT_TRUE(checks::QuickCheck(files, settings_, true));
  EXPECT_EQ(States(group), (std::vector<int>{0, 0, 2}));
  settings_.SetQuickCheckExt("");
  EXPECT_TRUE(checks::QuickCheck(files, settings_, false));  // no criterion: nothing changes
  EXPECT_EQ(States(group), (std::vector<int>{0, 0, 2}));
}

TEST_F(ResultsTest, RemovingFilesAndGroups) {
  TDGroup& first = Group({{"a.mp3"}, {"b.mp3"}, {"c.mp3"}});
  TDGroup& second = Group({{"d.mp3"}, {"e.mp3"}});
  Group({{"f.mp3"}, {"g.mp3"}});
  finder_.NumberGroups();
  list_.Fill(cmAudio);
  for (const TGroupMember& m : second) m.Record->CheckState = 1;
  first[0].Record->CheckState = 2;
  EXPECT_EQ(list_.FullyCheckedGroups(), std::vector<int32_t>{2});

  EXPECT_EQ(list_.RemoveRecords({first[1].Record}), 1u);
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"a.mp3", "c.mp3", "d.mp3", "e.mp3", "f.mp3", "g.mp3"}));
  EXPECT_EQ(finder_.Files().size(), 6u);
  list_.RemoveGroups({&second});
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.mp3", "c.mp3", "f.mp3", "g.mp3"}));
  EXPECT_EQ(finder_.Files().size(), 4u);
  EXPECT_EQ(finder_.CheckedCount(), 1u);             // the removed files no longer count
  EXPECT_EQ(list_.GroupNumber(list_.Rows()[2]), 3);  // numbers stay
  // A group emptied by removing its files goes too.
  EXPECT_EQ(list_.RemoveRecords({first[0].Record, first[1].Record}), 2u);
  EXPECT_EQ(finder_.Groups().size(), 1u);
}

// Turning a rule on clears the rules it conflicts with; the exclusions say when any is active.
TEST_F(ResultsTest, RuleConflictsAndActiveExclusions) {
  using R = TAutoCheck::TRule;
  const std::vector<std::pair<R, std::vector<R>>> table = {
      {R::kLowerBitrate, {R::kOlder, R::kNewer, R::kSmallerSize}},
      {R::kShorterDuration, {R::kOlder, R::kNewer, R::kSmallerSize}},
      {R::kSmallerSize, {R::kOlder, R::kNewer, R::kShorterDuration, R::kLowerBitrate}},
      {R::kOlder, {R::kNewer, R::kLowerBitrate, R::kSmallerSize, R::kShorterDuration}},
      {R::kNewer, {R::kOlder, R::kLowerBitrate, R::kSmallerSize, R::kShorterDuration}}};
  for (const auto& [rule, cleared] : table) EXPECT_EQ(TAutoCheck::RulesClearedBy(rule), cleared);
  EXPECT_EQ(TAutoCheck::SettingOf(R::kOlder), &TSettings::MarkOlderFiles);

  EXPECT_FALSE(TAutoCheck::AnyExclusionActive(settings_));
  settings_.SetExcludeFileNameWords("live");
  EXPECT_FALSE(TAutoCheck::AnyExclusionActive(settings_));  // words kept, but switched off
  settings_.Exclusions.WordsOn = true;
  EXPECT_TRUE(TAutoCheck::AnyExclusionActive(settings_));
  settings_.Exclusions.WordsOn = false;
  settings_.Exclusions.NewerOn = true;
  EXPECT_TRUE(TAutoCheck::AnyExclusionActive(settings_));
}

// A Perform's plan: the checked files once each, the refusals, and the questions in order.
TEST_F(ResultsTest, PerformPlanRefusalsAndQuestions) {
  TDGroup& first = Group({{"a.mp3"}, {"b.mp3"}});
  Group({{"c.mp3"}, {"d.mp3"}});
  finder_.NumberGroups();
  list_.Fill(cmAudio);
  const std::vector<TFolderEntry> folders = {{"/music/", 0}};
  TPerformPlan plan = PlanPerform(list_, settings_, folders);
  EXPECT_TRUE(plan.NothingChecked);
  EXPECT_EQ(plan.Refusal, "There are no checked files.");

  for (const TGroupMember& m : first) m.Record->CheckState = 1;
  finder_.Groups()[1]->at(1).Record->CheckState = 2;
  settings_.PerformAction = TPerformAction::Move;
  settings_.MoveToFolder = "  ";
  plan = PlanPerform(list_, settings_, folders);
  EXPECT_EQ(plan.Refusal,
            "Please choose the destination folder to move or copy the checked "
            "files to.");
  settings_.MoveToFolder = "dups";
  EXPECT_FALSE(PlanPerform(list_, settings_, folders).Refusal.empty());  // not a full path

  settings_.MoveToFolder = "/backup";
  settings_.ShowMoveWarning = settings_.ShowDelWholeGroupWarning = true;
  plan = PlanPerform(list_, settings_, folders);
  EXPECT_EQ(plan.Refusal, "");
  EXPECT_EQ(plan.Paths, (std::vector<std::string>{"/music/a.mp3", "/music/b.mp3", "/music/d.mp3"}));
  EXPECT_EQ(plan.Request.Destination, "/backup/");
  EXPECT_EQ(plan.Request.KeepFolders, std::vector<std::string>{"/music/"});
  EXPECT_EQ(plan.Doing, "Moving files...");
  ASSERT_EQ(plan.Questions.size(), 2u);
  EXPECT_EQ(plan.Questions[0].Kind, TPerformQuestion::TKind::MoveWarning);
  EXPECT_EQ(plan.Questions[0].Text,
            "The 3 checked files will be moved to:\r\n/backup/\r\n\r\nDo you want to continue?");
  EXPECT_EQ(plan.Questions[1].Text,
            "Every file is checked in these groups: 1.\r\nNo copy of them will stay where it "
            "is.\r\n\r\nDo you want to continue?");

  settings_.PerformAction =
      TPerformAction::Delete;  // only the permanent-delete question when warnings are off
  settings_.ShowDelWholeGroupWarning = false;
  plan = PlanPerform(list_, settings_, folders);
  ASSERT_EQ(plan.Questions.size(), 1u);
  EXPECT_EQ(plan.Questions[0].Kind, TPerformQuestion::TKind::PermanentDelete);

  // Afterwards: moved files leave the list; a move that only copied is unchecked instead.
  settings_.PerformAction = TPerformAction::Move;
  plan = PlanPerform(list_, settings_, folders);
  TFileOutcome copied{"/music/b.mp3", "/backup/b.mp3", false, "kept"};
  copied.Copied = true;
  const TPerformEffects effects = EffectsOf(
      plan,
      {{"/music/a.mp3", "/backup/a.mp3", true, ""}, copied, {"/music/d.mp3", "", false, "x"}});
  EXPECT_EQ(effects.Gone, (std::unordered_set<const TFileRecord*>{first[0].Record}));
  EXPECT_EQ(effects.CopiedOnly, std::vector<TFileRecord*>{first[1].Record});
}

// The export files parse with standard tools and hold every row.
TEST_F(ResultsTest, ExportRoundTrip) {
  Group({{"a, \"live\".mp3", 128, 4000}, {"b.mp3", 320, 9000, 100, 0.854f}});
  Group({{"c.mp3"}, {"d\xff.mp3"}});  // a name that is not UTF-8
  // Names a spreadsheet would run as formulas: opened, they show as text.
  Group({{"=1+2.mp3"}, {"+x.mp3"}, {"-y.mp3"}, {"@SUM(A1).mp3"}});
  finder_.NumberGroups();
  list_.Fill(cmAudio);
  list_.Rows()[1].Record->CheckState = 1;
  list_.Rows()[1].Record->Quality = {16100, TQualityVerdict::LossyOrigin, 16, true};
  test::WriteFile(dir_ / "out.csv", ResultsCsv(list_));
  test::WriteFile(dir_ / "out.json", ResultsJson(list_));
  const std::string check =
      "import csv, json, sys\n"
      "rows = list(csv.DictReader(open(sys.argv[1], newline='', encoding='utf-8', "
      "errors='surrogateescape')))\n"
      "assert len(rows) == 8, rows\n"
      "assert [r['File Name'] for r in rows[4:]] == "
      "[\"'=1+2.mp3\", \"'+x.mp3\", \"'-y.mp3\", \"'@SUM(A1).mp3\"], rows[4:]\n"
      "assert rows[0]['File Name'] == 'a, \"live\".mp3', rows[0]\n"
      "assert rows[1]['Similarity'] == '85' and rows[1]['Checked'] == 'yes', rows[1]\n"
      "assert rows[1]['File Size'] == '9000' and rows[1]['Group'] == '1'\n"
      "assert (rows[1]['Bandwidth'], rows[1]['Verdict'], rows[1]['Bits Used'], "
      "rows[1]['Mono As Stereo']) == ('16100', 'lossy origin', '16', 'yes'), rows[1]\n"
      "assert rows[0]['Bandwidth'] == '' and rows[0]['Verdict'] == '', rows[0]\n"
      "data = json.load(open(sys.argv[2]))\n"
      "files = [f for g in data['groups'] for f in g['files']]\n"
      "assert [g['number'] for g in data['groups']] == [1, 2, 3]\n"
      "assert len(files) == 8 and files[1]['checked'] is True\n"
      "assert (files[1]['bandwidth'], files[1]['verdict'], files[1]['bitsUsed'], "
      "files[1]['monoAsStereo']) == (16100, 'lossy origin', 16, True), files[1]\n"
      "assert files[0]['bandwidth'] == 0 and files[0]['verdict'] == '', files[0]\n"
      "assert files[4]['fileName'] == '=1+2.mp3', files[4]\n"
      "assert files[3]['fileName'] == 'd\\udcff.mp3', files[3]\n";
  test::WriteFile(dir_ / "check.py", check);
  EXPECT_EQ(test::RunProcess({"python3", dir_ / "check.py", dir_ / "out.csv", dir_ / "out.json"},
                             {}, 30000),
            0);
}

}  // namespace
}  // namespace sonvera
