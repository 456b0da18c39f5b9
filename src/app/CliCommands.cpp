/*
 * Runs the command-line tool's commands. RunCli picks a Run function by the first argument, and
 * each one reads its own options from the same vector. A wrong command line throws TUsageError,
 * which is printed with the usage text; any other exception is printed as "Error:". Both exit with
 * 2. scan runs the scan on a worker thread while the calling thread forwards Ctrl+C and redraws
 * the progress bar every 100 ms, then prints the groups on the standard output and its notes on
 * the error stream. check applies the auto check rules to a saved project and, with --apply,
 * performs them under a journal that undo later reads; fingerprint, compare and merge-results
 * split a batch comparison over shards whose caches merge-caches joins.
 */
#include "app/CliCommands.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "audio/TAudioStream.h"
#include "base/DosDateTime.h"
#include "base/PathParts.h"
#include "base/TextCodec.h"
#include "batch/ListFile.h"
#include "batch/ShardedBatch.h"
#include "engine/IScanReports.h"
#include "engine/TDFinderThread.h"
#include "engine/TFolderWalker.h"
#include "engine/TPauseGate.h"
#include "fileops/PerformReport.h"
#include "fileops/PlaylistUpdate.h"
#include "fileops/TActionJournal.h"
#include "fileops/TFileOperations.h"
#include "persist/TSettings.h"
#include "platform/AtomicFile.h"
#include "platform/FileCalls.h"
#include "platform/Files.h"
#include "results/AutoCheck.h"
#include "results/ExportWriters.h"
#include "results/FolderListEdits.h"
#include "results/ResultColumns.h"
#include "results/TDFinder.h"
#include "results/TProject.h"
#include "results/TResultList.h"
#include "results/TScanPhase.h"
#include "session/ScanFlow.h"
#include "session/TCacheSelection.h"
#include "store/TStorage.h"

namespace sonvera {
namespace {

// A wrong command line: the message, then exit code 2.
struct TUsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Filled by ParseScan; RunScan copies only the fields that were given into the settings, so -1,
// false and "" leave the user's settings as they are.
struct TScanOptions {
  int Method = -1;  // -1: the settings' method
  // ParseSimilarity only yields 30 to 100, so RunScan's test for > 0 tells a given value from this
  // -1.
  float Similarity = -1;
  bool Tolerant = false, NoQuality = false, ShortFiles = false;
  std::string Cache;  // "": the settings' cache; "none": no cache
  bool NoRecurse = false, NoFilter = false, Quiet = false;
  // After ParseScan this is always "text", "csv" or "json"; any other value is refused there.
  std::string Format = "text";
  std::string SaveProject;
  // Folder names as typed; RunScan matches the last two lists to scanned folders by their real
  // path, after every folder is in the finder's list.
  std::vector<std::string> Folders, NoSelfScan, NoAutoCheck;
};

// Set by Ctrl+C or SIGTERM; the waiting loop passes it on to the scan, which stops at its next
// check (the cache keeps what it stored). A signal handler may only set such a flag.
volatile std::sig_atomic_t interrupted = 0;

// Installed by RunScan for SIGINT and SIGTERM. It only sets the flag; the waiting loop turns it
// into a stop request within at most 100 ms.
void StopOnInterrupt(int) {
  interrupted = 1;
}

// The scan's messages on the error stream (the results go to the standard output).
class TCliReports : public IScanReports {
 public:
  // Phases are written as lines where the progress bar is not drawn (not a terminal).
  explicit TCliReports(bool phaseLines) : phaseLines_(phaseLines) {}
  // phaseLines_ is true only when not quiet and no bar is drawn, so each phase is told once:
  // either as a line here or as the bar's label.
  void PhaseStarted(int phase) override {
    if (phaseLines_) std::fprintf(stderr, "%s...\n", PhaseName(phase));
  }
  // Runs on the scan's thread. failed_ is atomic because RunScan reads it on its own thread, after
  // the join.
  void ErrorBox(const std::string& message) override {
    std::fprintf(stderr, "Error: %s\n", message.c_str());
    failed_ = true;
  }
  // An error was told during the scan: the run exits with 2, whatever it found.
  bool Failed() const { return failed_; }

 private:
  // Fixed at construction from the --quiet option and whether TProgressLine draws its bar.
  const bool phaseLines_;
  std::atomic<bool> failed_{false};
};

// Where the scan is: a bar redrawn in place on a terminal (elsewhere TCliReports writes a line
// per phase).
class TProgressLine {
 public:
  // The terminal test is made once, on the error stream: with stderr redirected to a file, no bar
  // is drawn and TCliReports writes phase lines instead.
  explicit TProgressLine(bool quiet) : quiet_(quiet), terminal_(::isatty(STDERR_FILENO) == 1) {}
  bool Drawn() const { return !quiet_ && terminal_; }
  // Reads the phase and the counters while the scan thread updates them. Example: 150 of 600 files
  // gives 150 * 100 / 600 = 25 %. The percentage is capped at 100, and a total of 0 shows 0 rather
  // than dividing by zero.
  void Show(const TDFinder& finder) {
    if (!Drawn()) return;
    const int phase = finder.Phase;
    const int total = finder.FileCount, done = finder.Progress;
    Draw(PhaseName(phase), total > 0 ? std::min(100, done * 100 / total) : 0);
  }
  // Ends the bar: full when the scan finished, where it stood when it was stopped.
  void End(bool finished) {
    if (quiet_ || !terminal_) return;
    if (finished) Draw("Done", 100);
    std::fprintf(stderr, "\n");
  }

 private:
  // The bar has 30 cells. Example: 25 % fills 25 * 30 / 100 = 7 cells with '#' and leaves 23
  // spaces. The leading \r returns to the start of the line, so each draw overwrites the one
  // before; the flush shows it without waiting for a newline.
  static void Draw(const char* what, int percent) {
    const int filled = percent * 30 / 100;
    std::fprintf(stderr, "\r%-22s [%s%s] %3d%%", what, std::string(size_t(filled), '#').c_str(),
                 std::string(size_t(30 - filled), ' ').c_str(), percent);
    std::fflush(stderr);
  }

  // Both fixed at construction; Drawn and End test them.
  bool quiet_, terminal_;
};

// The position in the list is the method number stored in FindMode: 0 is the audio comparison, 5
// the album tag. Names must match exactly, including case.
int MethodByName(const std::string& name) {
  const char* const names[] = {"audio", "identical", "size", "title", "artist", "album"};
  for (int i = 0; i < 6; ++i)
    if (name == names[i]) return i;
  throw TUsageError("Unknown method \"" + name +
                    "\" (audio, identical, size, title, artist, album).");
}

// The value that follows the option at i (i moves onto it).
const std::string& ValueAfter(const std::vector<std::string>& args, size_t& i) {
  // Throws when the option is the last argument. Otherwise i is advanced so the caller's loop
  // skips the value. The value is taken as it stands, even when it starts with "--": "--cache
  // --quiet" names a cache called "--quiet".
  if (i + 1 >= args.size()) throw TUsageError(args[i] + " needs a value.");
  return args[++i];
}

// from_chars must use up the whole string, so "50abc" is refused; a leading '+' or a space is
// refused as well. Example: "85" gives 85.0f, while "29" and "101" fail the range test.
float ParseSimilarity(const std::string& v) {
  // Whole numbers only: "50abc" or "0x40" are typing errors, not 50 and 64.
  int similarity = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), similarity);
  if (v.empty() || ec != std::errc() || end != v.data() + v.size())
    throw TUsageError("--similarity needs a whole number, not \"" + v + "\".");
  if (similarity < 30 || similarity > 100)
    throw TUsageError("--similarity must lie between 30 and 100.");
  return float(similarity);
}

// args[0] is the command itself, so reading starts at 1. Any argument not starting with "--" is a
// folder, including one starting with a single '-'. An option given twice keeps its last value,
// except the two folder lists, which grow.
TScanOptions ParseScan(const std::vector<std::string>& args) {
  TScanOptions o;
  const auto value = [&](size_t& i) -> const std::string& { return ValueAfter(args, i); };
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--method") {
      o.Method = MethodByName(value(i));
    } else if (a == "--similarity") {
      o.Similarity = ParseSimilarity(value(i));
    } else if (a == "--tolerant") {
      o.Tolerant = true;
    } else if (a == "--short-files") {
      o.ShortFiles = true;
    } else if (a == "--no-quality") {
      o.NoQuality = true;
    } else if (a == "--cache") {
      o.Cache = value(i);
    } else if (a == "--no-recurse") {
      o.NoRecurse = true;
    } else if (a == "--no-filter") {
      o.NoFilter = true;
    } else if (a == "--quiet") {
      o.Quiet = true;
    } else if (a == "--format") {
      o.Format = value(i);
      if (o.Format != "text" && o.Format != "csv" && o.Format != "json")
        throw TUsageError("Unknown format \"" + o.Format + "\" (text, csv, json).");
    } else if (a == "--save-project") {
      o.SaveProject = value(i);
    } else if (a == "--no-self-scan") {
      o.NoSelfScan.push_back(value(i));
    } else if (a == "--no-auto-check") {
      o.NoAutoCheck.push_back(value(i));
    } else if (a.starts_with("--")) {
      throw TUsageError("Unknown option " + a + ".");
    } else {
      o.Folders.push_back(a);
    }
  }
  // Checked only after all arguments are read, so a misspelt option is reported before a missing
  // folder.
  if (o.Folders.empty()) throw TUsageError("Name at least one folder to scan.");
  return o;
}

// A file name as a terminal may show it: control characters as escapes, so that no name can
// move the cursor, recolour or retitle the terminal.
// With lines, a report's line breaks (CR LF or LF) stay line breaks.
std::string Printable(std::string_view text, bool lines = false) {
  // Used for every file name, reason and report line written to a terminal stream.
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = text[i];
    // A CR is dropped only when an LF follows it; the next pass writes that LF as the line break.
    // A lone CR falls through and is escaped as \x0d.
    if (lines && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (lines && c == '\n') {
      out += '\n';
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      out += char(c);
    }
  }
  return out;
}

// The results as text: each group with its files, the ones auto check marks shown with "*".
std::string ResultsText(const TResultList& list) {
  // Relies on the rows of a group being consecutive, as RunScan's SortGroups and Fill leave them:
  // a header is written each time the group number changes, with a blank line before every header
  // but the first.
  std::string out;
  int32_t group = -1;
  for (const TResultRow& row : list.Rows()) {
    if (list.GroupNumber(row) != group) {
      group = list.GroupNumber(row);
      out += (out.empty() ? "" : "\n") + std::string("Group ") + std::to_string(group) + "\n";
    }
    // CheckState is set by the auto check rules that Fill applied, so "*" marks the files those
    // rules would remove.
    out += std::string(row.Record->CheckState != 0 ? "  * " : "    ") +
           list.CellText(row, rcSimilarity) + "  " + Printable(row.Record->PlainFullPath()) + "\n";
  }
  return out;
}

// fwrite writes the bytes as they are, so a '%' in a file name is never read as a format
// directive.
void Print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

// The folder an option names, matched to a scanned folder by where it really is ("music",
// "./music" and a link to it are one folder); refused when it names none of them.
TFolderEntry& ScannedFolder(std::vector<TFolderEntry>& folders, const std::string& option,
                            const std::string& value) {
  // A path that cannot be resolved gives an empty real path. Empty never matches, so a missing
  // folder is refused rather than matched to a scanned entry that also failed to resolve. The
  // reference returned points into the vector, so it is used at once, before the list can change.
  const std::string real = platform::RealPath(value);
  for (TFolderEntry& entry : folders)
    if (!real.empty() && platform::RealPath(entry.Path) == real) return entry;
  throw TUsageError(option + " " + value + " names no folder that is scanned.");
}

// The files the scan left out, on the error stream, as the window's summary lists them.
void PrintSkipped(const std::vector<TSkippedFile>& skipped) {
  // Both the path and the reason pass through Printable, since either may hold a file name.
  if (skipped.empty()) return;
  std::fprintf(stderr, "%zu files or folders were left out:\n", skipped.size());
  for (const TSkippedFile& f : skipped)
    std::fprintf(stderr, "  %s: %s\n", Printable(f.Path).c_str(), Printable(f.Reason).c_str());
}

// The steps run in a fixed order: the options become settings, the folders are checked and listed,
// the per-folder options are applied, the scan runs, and then the results, the project and the
// summary are written. The exit code is 2 on any failure or a stop, otherwise 1 when groups were
// found and 0 when none were.
int RunScan(const std::vector<std::string>& args) {
  const TScanOptions o = ParseScan(args);
  TSettings settings;  // the user's settings: the filter, file types, rules; changed here only
  if (o.Method >= 0) settings.FindMode = uint8_t(o.Method);
  if (o.Similarity > 0) settings.Similarity = o.Similarity;
  if (o.Tolerant) settings.TolerantMatch = true;
  if (o.ShortFiles) settings.ShortFiles = true;
  if (o.NoQuality) settings.MeasureTrueQuality = false;
  if (o.NoFilter) settings.EnableFilter = false;
  settings.Recurse = !o.NoRecurse;
  // No --cache means the settings' cache name, "none" means no cache (an empty name), and any
  // other value is used as the name; only a non-empty name is validated.
  const std::string cache = o.Cache.empty() ? settings.CacheName : o.Cache == "none" ? "" : o.Cache;
  if (!cache.empty() && !TCacheSelection::ValidName(cache))
    throw TUsageError("Not a cache name: \"" + cache + "\".");

  TDFinder finder;
  bool failed = false;  // something could not be done: exit 2 after the results
  for (const std::string& folder : o.Folders) {
    // A path that is not a directory ends the whole command before any scan (exit 2 through
    // RunCli). A directory that cannot be opened is reported but still scanned, and only turns the
    // final exit code into 2.
    if (platform::StatusOf(folder).Kind != platform::TFileKind::Directory)
      throw std::runtime_error("Folder " + folder + " doesn't exist.");
    if (!platform::TDirReader(folder).IsOpen()) {
      std::fprintf(stderr, "Error: The folder %s cannot be read: %s\n", Printable(folder).c_str(),
                   platform::ErrnoText(errno).c_str());
      failed = true;
    }
    // The folder is stored absolute with a trailing slash; ScannedFolder later compares real
    // paths, so this form does not affect the --no-self-scan matching.
    AddFolder(finder.FolderList, WithTrailingSlash(platform::AbsolutePath(folder)));
  }
  // Applied only after every folder is in FolderList, because ScannedFolder can only match folders
  // already listed.
  for (const std::string& f : o.NoSelfScan)
    SetFolderOption(ScannedFolder(finder.FolderList, "--no-self-scan", f), kFolderBitNoSelfScan,
                    true);
  for (const std::string& f : o.NoAutoCheck)
    SetFolderOption(ScannedFolder(finder.FolderList, "--no-auto-check", f), kFolderBitNoAutoCheck,
                    true);
  if (!audio::InitAudioLibrary())
    throw std::runtime_error("The audio library cannot be initialised.");

  TFolderWalker find;
  find.Recurse = settings.Recurse;
  settings.FillExtensionMasks(find.Filters);
  TPauseGate gate;
  // Cleared before the handlers are installed, so a flag left from an earlier run in the same
  // process cannot stop this scan.
  interrupted = 0;
  std::signal(SIGINT, StopOnInterrupt);
  std::signal(SIGTERM, StopOnInterrupt);
  TProgressLine progress(o.Quiet);
  TCliReports reports(!o.Quiet && !progress.Drawn());
  // The progress line is redrawn ten times a second; the end of the scan is seen at once.
  std::mutex endLock;
  std::condition_variable endSignal;
  bool ended = false;
  // ended is set under the lock and announced, so the wait below wakes as soon as the scan ends
  // instead of at the next 100 ms tick.
  std::thread runner([&] {
    Scan(finder, settings, find, cache, reports, gate);
    std::lock_guard lock(endLock);
    ended = true;
    endSignal.notify_all();
  });
  // Each pass forwards a pending Ctrl+C as a stop request, redraws the bar and waits up to 100 ms.
  // The predicate also catches an end signalled between two waits, so that end is never missed.
  for (;;) {
    if (interrupted != 0) finder.Stop.request_stop();
    progress.Show(finder);
    std::unique_lock lock(endLock);
    if (endSignal.wait_for(lock, std::chrono::milliseconds(100), [&] { return ended; })) break;
  }
  runner.join();
  // Decided by the stop request rather than the flag. A stopped scan prints no results and exits
  // with 2, though the cache keeps what it stored.
  const bool stopped = finder.Stop.stop_requested();
  progress.End(!stopped);
  if (stopped) {
    std::fprintf(stderr, "Stopped.\n");
    return 2;
  }
  // Errors reported during the scan count as failures, just like unreadable folders.
  failed = failed || reports.Failed();
  // Printed in the order of the groups' numbers (files by name within each group).
  finder.SortGroups(rcGroup, false);
  TResultList list(finder);
  list.Fill(finder.Method);
  // The results first: a project that cannot be saved must not cost the scan's answer.
  Print(o.Format == "csv"    ? ResultsCsv(list)
        : o.Format == "json" ? ResultsJson(list)
                             : ResultsText(list));
  std::fflush(stdout);
  // The results are already flushed, so a project that fails to save only adds a message and exit
  // code 2.
  if (!o.SaveProject.empty()) {
    try {
      TProject project;
      project.CacheName = cache;
      project.SaveAs(o.SaveProject, finder);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Error: The project %s was not saved: %s\n",
                   Printable(o.SaveProject).c_str(), e.what());
      failed = true;
    }
  }
  // --quiet hides the notes, skipped files, unscanned line and group count; the results on the
  // standard output stay.
  if (!o.Quiet) {
    for (const std::string& note : finder.Notes) std::fprintf(stderr, "Note: %s\n", note.c_str());
    PrintSkipped(finder.Skipped);
    if (const std::string line = TFolderWalker::UnscannedLine(finder.Unscanned); !line.empty())
      std::fprintf(stderr, "%s\n", line.c_str());
    std::fprintf(stderr, "%zu duplicate groups found.\n", finder.Groups().size());
  }
  // A failure wins over found duplicates: any failure makes the exit code 2 even when groups
  // exist.
  if (failed) return 2;
  return finder.Groups().empty() ? 0 : 1;
}

// args[1] is the project file and the options start at index 2. The last --apply given wins. move
// and copy take the next argument as their folder, even when it starts with "--".
int RunCheck(const std::vector<std::string>& args) {
  if (args.size() < 2) throw TUsageError("Name the project to check.");
  std::string apply, destination;
  bool noPlaylists = false;
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--no-playlists") {
      noPlaylists = true;
      continue;
    }
    // --apply as the last argument is refused as an unknown option, because there is no action to
    // read after it.
    if (args[i] != "--apply" || i + 1 >= args.size())
      throw TUsageError("Unknown option " + args[i] + ".");
    apply = args[++i];
    if (apply == "move" || apply == "copy") {
      if (i + 1 >= args.size()) throw TUsageError("--apply " + apply + " needs a folder.");
      destination = args[++i];
    } else if (apply != "trash" && apply != "delete") {
      throw TUsageError("Unknown action \"" + apply + "\" (trash, delete, move DIR, copy DIR).");
    }
  }
  TSettings settings;
  TDFinder finder;
  TProject project;
  project.LoadFromFile(args[1], finder);
  // The rules get today's packed date as well as the settings and the project's finder.
  const TAutoCheck rules(settings, finder, TodayPackedDate());
  TResultList list(finder);
  // Fill runs the rules on each group as it builds the rows, which sets the CheckState that the
  // listing and PlanPerform read.
  list.Fill(finder.Method, [&rules](TDGroup& group) { rules.Group(group); });
  // Without --apply, only the marked files are printed, one per line, and the exit code is 0
  // whatever they are.
  if (apply.empty()) {
    for (const TResultRow& row : list.Rows())
      if (row.Record->CheckState != 0) Print(Printable(row.Record->PlainFullPath()) + "\n");
    return 0;
  }
  settings.PerformAction = apply == "trash"    ? TPerformAction::Trash
                           : apply == "delete" ? TPerformAction::Delete
                           : apply == "move"   ? TPerformAction::Move
                                               : TPerformAction::Copy;
  settings.MoveToFolder = destination;
  const TPerformPlan plan = PlanPerform(list, settings, finder.FolderList);
  // Nothing marked is not an error: the plan's message is printed and the exit code stays 0. Any
  // other refusal reaches RunCli as an error and exit 2.
  if (plan.NothingChecked) {
    std::fprintf(stderr, "%s\n", plan.Refusal.c_str());
    return 0;
  }
  if (!plan.Refusal.empty()) throw std::runtime_error(plan.Refusal);
  TFileOperations operations(platform::TFileCalls::System());
  // Written before any file is touched: an action without it could not be taken back.
  TActionJournal journal(plan.Request.Action);
  const std::vector<TFileOutcome> outcomes =
      operations.PerformAll(plan.Request, plan.Paths, {}, plan.GuardFunction(), &journal);
  const TPerformReport report = SummarisePerform(plan.Request.Action, plan.Paths.size(), outcomes);
  // Details are shown when there are any, otherwise the one-line summary; their line breaks are
  // kept.
  std::fprintf(stderr, "%s\n",
               Printable(report.Details.empty() ? report.Summary : report.Details, true).c_str());
  // The playlists that named the files that went now name where they are, or their kept copy.
  std::vector<std::string> problems;
  // Playlists are re-pointed only when --no-playlists is absent and the settings allow it.
  if (!noPlaylists && settings.RepointPlaylists) {
    const TPlaylistReport lists =
        RepointPlaylists(PlaylistFolders(finder.FolderList, settings.PlaylistFolders),
                         PlaylistMoves(plan, outcomes), journal);
    for (const std::string& line : lists.Written)
      std::fprintf(stderr, "Playlist re-pointed: %s\n", Printable(line, true).c_str());
    for (const std::string& line : lists.Left)
      std::fprintf(stderr, "Playlist left as it was: %s\n", Printable(line, true).c_str());
    problems = lists.Left;
  }
  // No undo hint is given after a permanent delete, because RunUndo refuses delete journals.
  if (plan.Request.Action != TPerformAction::Delete)
    std::fprintf(stderr, "sonvera-cli undo %s takes it back.\n", journal.Id().c_str());
  // Exit 2 when the perform reported problems or any playlist was left unchanged.
  return report.Problems || !problems.empty() ? 2 : 0;
}

// Lists the actions that can be taken back, or takes back one (the last one that still can be,
// when no ID is given).
int RunUndo(const std::vector<std::string>& args) {
  const std::vector<TJournal> journals = ListJournals();
  if (args.size() == 2 && args[1] == "--list") {
    for (const TJournal& j : journals) {
      // j.When is read as seconds of a time_t and printed in local time, for example "2024-01-31
      // 18:05:00".
      char when[32] = "";
      const std::time_t t = std::time_t(j.When);
      std::tm local{};
      localtime_r(&t, &local);
      std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
      // Counts every file not marked Failed as done, whatever state it reached.
      const size_t done = size_t(std::count_if(j.Files.begin(), j.Files.end(), [](const auto& f) {
        return f.State != TJournalFile::TState::Failed;
      }));
      std::string state = j.Action == TJournalAction::Delete ? "cannot be undone"
                          : j.Undoable() == 0                ? "nothing left to undo"
                                                             : "can be undone";
      Print(j.Id + "  " + when + "  " + std::string(JournalActionName(j.Action)) + "  " +
            std::to_string(done) + " files  " + state + "\n");
    }
    return 0;
  }
  // Accepted forms are no argument, "--list" alone, or one ID. Any other option or a second
  // argument is a usage error.
  if (args.size() > 2 || (args.size() == 2 && args[1].starts_with("--")))
    throw TUsageError("undo takes --list or one action's ID.");
  const TJournal* chosen = nullptr;
  // The loop keeps the last match. With an ID it keeps the last journal with that ID; without one,
  // it keeps the last journal in ListJournals' order that still has something to undo.
  for (const TJournal& j : journals) {
    if (args.size() == 2 ? j.Id == args[1] : j.Undoable() > 0) chosen = &j;
  }
  if (chosen == nullptr)
    throw std::runtime_error(args.size() == 2 ? "There is no action " + args[1] + "."
                                              : std::string("There is no action to undo."));
  // Refused with the journal's path, so the user can still read which files were removed.
  if (chosen->Action == TJournalAction::Delete)
    throw std::runtime_error("Files deleted permanently cannot be brought back; the journal " +
                             chosen->Path + " lists them.");
  TFileOperations operations(platform::TFileCalls::System());
  const TUndoReport report = UndoJournal(chosen->Path, operations, platform::TFileCalls::System());
  // Only the count sets singular or plural: 1 gives "1 file taken back.", 0 or 2 give "files".
  std::fprintf(stderr, report.Restored == 1 ? "%zu file taken back.\n" : "%zu files taken back.\n",
               report.Restored);
  if (report.PlaylistsRestored > 0)
    std::fprintf(stderr, "%zu %s as before.\n", report.PlaylistsRestored,
                 report.PlaylistsRestored == 1 ? "playlist" : "playlists");
  for (const std::string& line : report.Left)
    std::fprintf(stderr, "Left alone: %s\n", Printable(line, true).c_str());
  // Exit 2 when any file was left alone.
  return report.Left.empty() ? 0 : 2;
}

// Merges fingerprint caches (paths as batch mode's "-db" takes them) into the first: every file
// once, the newest record (by the file's date) winning, the first on equal dates. Offset prints
// (the tolerant match) come along where the caches hold them.
int RunMergeCaches(const std::vector<std::string>& args) {
  // args[1] is the cache to write; args[2] onward are read in order, and on equal dates the
  // earlier input wins.
  if (args.size() < 3) throw TUsageError("Name the cache to write and at least one to read.");
  const auto index = [](const std::string& path) { return TStorage::IndexPathFor(path, true, ""); };
  const auto hasOffsets = [&](const std::string& path) {
    return platform::IsRegularFile(TStorage::OffsetFileFor(index(path)));
  };
  bool offsets = false;
  // Every input is checked before anything is written: a merge that leaves one out would look
  // like a whole one.
  for (size_t i = 2; i < args.size(); ++i) {
    if (!platform::IsRegularFile(index(args[i])))
      throw std::runtime_error("There is no cache at " + args[i] + " (" + index(args[i]) + ").");
    TStorage in;
    in.Open(index(args[i]), false);
    if (in.Unreadable())
      throw std::runtime_error(args[i] + " is not a cache that can be read (" + index(args[i]) +
                               " or " + TStorage::DataFileFor(index(args[i])) + ").");
    offsets = offsets || hasOffsets(args[i]);
  }
  TStorage out;
  out.Open(index(args[1]), offsets);
  size_t taken = 0;
  for (size_t i = 2; i < args.size(); ++i) {
    TStorage in;
    in.Open(index(args[i]), hasOffsets(args[i]));
    for (const std::string& key : in.Keys()) {
      const TCacheEntry* entry = in.Lookup(key);
      if (entry == nullptr) continue;
      const TCacheEntry* have = out.Lookup(key);
      // An input record is skipped when the output already holds one at least as new. Example: a
      // held date of 100 is replaced by an entry dated 120, but kept against one dated 100.
      if (have != nullptr && have->FileDate >= entry->FileDate) continue;
      // The stored form is kept: storing writes it.
      const std::unique_ptr<TFileRecord> record = in.RecordFor(key, *entry, true);
      // A record that cannot be rebuilt is skipped here and counted in the damage note below.
      if (record == nullptr) continue;  // damaged: left out, and said below
      // Only records the output accepts count towards the total.
      if (!out.Store(*record)) continue;
      ++taken;
      out.SaveWhenLarge();
    }
    const TStorage::TDamage damage = in.Damage();
    // Damage in an input is reported but does not fail the merge: the exit code stays 0.
    if (damage.Any())
      std::fprintf(stderr,
                   "Note: %s was damaged: %zu entries and %zu records that failed their check "
                   "were left out (their files are decoded where they are needed).\n",
                   args[i].c_str(), damage.DroppedEntries, damage.FailedChecks);
  }
  out.Save();
  std::fprintf(stderr, "%zu records merged; the cache holds %zu files.\n", taken, out.Count());
  return 0;
}

// The options of the sharded commands.
struct TShardOptions {
  TShard Shard;
  bool ShardGiven = false;
  std::string Db, Out, Targets;
  float Similarity = -1;
  bool Tolerant = false, Quiet = false, ShortFiles = false;
  std::vector<std::string> Lists;
};

// compare enables --out, --targets and --similarity; fingerprint refuses them as unknown options.
// The shard's own parse error becomes a usage error, so the usage text is printed with it.
TShardOptions ParseShardOptions(const std::vector<std::string>& args, bool compare) {
  TShardOptions o;
  const auto value = [&](size_t& i) -> const std::string& { return ValueAfter(args, i); };
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--shard") {
      try {
        o.Shard = ParseShard(value(i));
      } catch (const std::invalid_argument& e) {
        throw TUsageError(e.what());
      }
      o.ShardGiven = true;
    } else if (a == "--db") {
      o.Db = value(i);
    } else if (a == "--tolerant") {
      o.Tolerant = true;
    } else if (a == "--short-files") {
      o.ShortFiles = true;
    } else if (a == "--quiet") {
      o.Quiet = true;
    } else if (compare && a == "--out") {
      o.Out = value(i);
    } else if (compare && a == "--targets") {
      o.Targets = value(i);
    } else if (compare && a == "--similarity") {
      o.Similarity = ParseSimilarity(value(i));
    } else if (a.starts_with("--")) {
      throw TUsageError("Unknown option " + a + ".");
    } else {
      o.Lists.push_back(a);
    }
  }
  if (!o.ShardGiven) throw TUsageError(args[0] + " needs --shard K/N.");
  if (o.Db.empty()) throw TUsageError(args[0] + " needs --db CACHE.");
  if (compare && o.Out.empty()) throw TUsageError("compare needs --out PART.");
  // fingerprint needs one list or more, whose lines it joins; compare takes exactly one list, with
  // the targets given through --targets.
  if (o.Lists.empty() || (compare && o.Lists.size() > 1))
    throw TUsageError(compare ? "Name one list of files to compare." : "Name a list of files.");
  return o;
}

// A list that cannot be read stops the command, with the reason it could not be read.
std::vector<std::string> ListLines(const std::string& path) {
  std::vector<std::string> lines;
  if (!ReadListFile(path, lines))
    throw std::runtime_error("The list " + path +
                             " cannot be read: " + platform::WhyNotReadable(path));
  return lines;
}

// Index counts from zero and is shown from one: Index 0 of Count 4 prints "1/4".
std::string ShardName(const TShard& shard) {
  return std::to_string(shard.Index + 1) + "/" + std::to_string(shard.Count);
}

// The lists are read before the audio library starts, so a bad list fails at once. Their lines are
// joined in the order given, and the shard is chosen over that joined list.
int RunFingerprint(const std::vector<std::string>& args) {
  const TShardOptions o = ParseShardOptions(args, false);
  std::vector<std::string> lines;
  for (const std::string& list : o.Lists) {
    std::vector<std::string> more = ListLines(list);
    lines.insert(lines.end(), more.begin(), more.end());
  }
  if (!audio::InitAudioLibrary())
    throw std::runtime_error("The audio library cannot be initialised.");
  TSettings settings;
  if (o.Tolerant) settings.TolerantMatch = true;
  if (o.ShortFiles) settings.ShortFiles = true;
  TDFinder finder;
  const TShardCounts counts = FingerprintShard(finder, settings, lines, o.Db, o.Shard);
  if (!o.Quiet)
    std::fprintf(stderr, "Shard %s: %zu files listed, %zu fingerprinted, %zu in the cache.\n",
                 ShardName(o.Shard).c_str(), counts.Listed, counts.Fingerprinted, counts.Records);
  return 0;
}

// Without --targets, targets stays empty and is passed on that way.
int RunCompare(const std::vector<std::string>& args) {
  const TShardOptions o = ParseShardOptions(args, true);
  std::vector<std::string> sources = ListLines(o.Lists[0]), targets;
  if (!o.Targets.empty()) targets = ListLines(o.Targets);
  if (!audio::InitAudioLibrary())
    throw std::runtime_error("The audio library cannot be initialised.");
  TSettings settings;
  if (o.Similarity > 0) settings.Similarity = o.Similarity;
  if (o.Tolerant) settings.TolerantMatch = true;
  if (o.ShortFiles) settings.ShortFiles = true;
  TDFinder finder;
  TShardCounts counts;
  const TComparePart part =
      CompareShard(finder, settings, std::move(sources), std::move(targets), o.Db, o.Shard, counts);
  std::string bytes;
  part.EncodeTo(bytes);
  // The part is encoded whole in memory before it is written.
  platform::WriteFileAtomically(o.Out, bytes);
  if (!o.Quiet) {
    // Files missing from the merged cache are fingerprinted but not stored, so they are
    // fingerprinted again on every run until the cache holds them.
    if (counts.Fingerprinted > 0)
      std::fprintf(stderr,
                   "%zu files were not in the cache and were fingerprinted here (the cache is "
                   "not written by compare).\n",
                   counts.Fingerprinted);
    std::fprintf(stderr, "Shard %s: %zu files compared, %zu rows with matches.\n",
                 ShardName(o.Shard).c_str(), counts.Records, part.Rows.size());
  }
  return 0;
}

// Writes the result of a whole sharded run, the bytes a single batch run writes, to the first
// argument ("-" for the standard output).
int RunMergeResults(const std::vector<std::string>& args) {
  // Parts are decoded in argument order; a decoding error is raised again with the part's file
  // name in front.
  if (args.size() < 3) throw TUsageError("Name the result file and the parts to merge.");
  std::vector<TComparePart> parts(args.size() - 2);
  for (size_t i = 2; i < args.size(); ++i) {
    std::string bytes;
    if (!platform::ReadWholeFile(args[i], bytes))
      throw std::runtime_error("The part " + args[i] +
                               " cannot be read: " + platform::WhyNotReadable(args[i]));
    try {
      parts[i - 2].DecodeFrom(bytes);
    } catch (const std::runtime_error& e) {
      throw std::runtime_error(args[i] + ": " + e.what());
    }
  }
  const std::string text = MergeCompareParts(parts);
  if (args[1] == "-")
    Print(text);
  else
    platform::WriteFileAtomically(args[1], text);
  // The same code as scan: 1 when the merged result lists any duplicates, 0 when the text is
  // empty.
  return text.empty() ? 0 : 1;
}

}  // namespace

// Printed for help and after every usage error; the exit codes it lists are the ones the Run
// functions return, plus the batch mode's codes.
std::string CliUsage() {
  return "Usage: sonvera-cli scan [options] FOLDER...\n"
         "       sonvera-cli check PROJECT [--apply trash|delete|move DIR|copy DIR]\n"
         "                             [--no-playlists]\n"
         "       sonvera-cli undo [--list | ID]\n"
         "       sonvera-cli merge-caches OUT IN...\n"
         "       sonvera-cli fingerprint --shard K/N --db CACHE [--tolerant] [--short-files]\n"
         "                               LIST...\n"
         "       sonvera-cli compare --shard K/N --db CACHE --out PART [--targets LIST]\n"
         "                           [--similarity N] [--tolerant] [--short-files] LIST\n"
         "       sonvera-cli merge-results RESULT|- PART...\n"
         "\n"
         "scan: finds the files of the folders that sound the same (or are identical, of equal\n"
         "size, or share a tag) and prints the groups; the files auto check would delete are\n"
         "marked (\"*\" in text, \"yes\" in CSV, \"checked\" in JSON).\n"
         "  --method audio|identical|size|title|artist|album   (default: the settings')\n"
         "  --similarity N          30..100, how alike files must be (default: the settings')\n"
         "  --tolerant              also match copies whose sound starts up to 2 s later\n"
         "  --short-files           also compare files with 5 to 30 s of sound\n"
         "  --no-quality            do not measure the files' true quality (its cost)\n"
         "  --cache NAME|none       the fingerprint cache to use (default: the settings')\n"
         "  --no-recurse            only the folders themselves, not their subfolders\n"
         "  --no-self-scan FOLDER   do not compare this folder's files with each other\n"
         "  --no-auto-check FOLDER  never mark this folder's files\n"
         "  --no-filter             ignore the scan filter of the settings\n"
         "  --format text|csv|json  how the results are printed (default: text)\n"
         "  --save-project FILE     also write the results as a project the window opens\n"
         "  --quiet                 no progress and no summary on the error stream\n"
         "Ctrl+C stops the scan; the cache keeps what it stored.\n"
         "\n"
         "check: applies the auto check rules of the settings to a saved project and prints the\n"
         "files they mark; --apply moves them to the trash, deletes, moves or copies them with "
         "the\n"
         "window's file operations and reports what failed. A file that changed since the scan,\n"
         "and a group's last copy (for trash and delete), are left alone and reported.\n"
         "Playlists (.m3u, .m3u8, .pls, .xspf) in the project's folders that name the files\n"
         "that went then name the kept copy or the new place (not with --no-playlists).\n"
         "\n"
         "undo: takes back the last --apply, or the window's Perform, rename or delete, that\n"
         "can be (or the one named by its ID; --list lists them): trashed files come back,\n"
         "moved ones go back, renamed ones get their names back, copies are removed while\n"
         "unchanged. A file that now stands in the way, or that changed since, is left alone.\n"
         "\n"
         "merge-caches: one fingerprint cache from several (paths as for batch mode's -db), each\n"
         "file once, the newest record winning; OUT may hold records already.\n"
         "\n"
         "A batch comparison split over machines (lists and caches as batch mode takes them):\n"
         "fingerprint: shard K of N fingerprints every N-th file of the lists, from the K-th, "
         "into\n"
         "  a cache of its own. Merge those caches with merge-caches.\n"
         "compare: shard K of N compares its slice of the listed files (against the targets, or\n"
         "  the files after them) through the merged cache, which it does not write, and writes a\n"
         "  part file.\n"
         "merge-results: the result file of the whole run from all N parts, the same bytes a\n"
         "  single batch run writes; exit code 1 when it lists duplicates.\n"
         "\n"
         "Exit codes: 0 no duplicates found (check: done), 1 duplicates found, 2 an error or a\n"
         "stopped scan (also a folder that cannot be read, a cache or project that cannot be\n"
         "written, or a file check --apply left alone: changed since the scan, or a group's\n"
         "last copy).\n"
         "The batch mode (sonvera -src_list ...) exits with 0, with 1, 3 or 4 for incomplete\n"
         "options, and with 5 when the run failed (cache, result file or a task).\n";
}

// args starts with the command, not the program name. No arguments prints the usage and exits with
// 2, while an explicit help request exits with 0. TUsageError must be caught before
// std::exception, which also matches it; otherwise the usage text would not be printed.
int RunCli(const std::vector<std::string>& args) {
  try {
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
      Print(CliUsage());
      return args.empty() ? 2 : 0;
    }
    if (args[0] == "scan") return RunScan(args);
    if (args[0] == "check") return RunCheck(args);
    if (args[0] == "undo") return RunUndo(args);
    if (args[0] == "merge-caches") return RunMergeCaches(args);
    if (args[0] == "fingerprint") return RunFingerprint(args);
    if (args[0] == "compare") return RunCompare(args);
    if (args[0] == "merge-results") return RunMergeResults(args);
    throw TUsageError("Unknown command \"" + args[0] + "\".");
  } catch (const TUsageError& e) {
    std::fprintf(stderr, "%s\n\n%s", e.what(), CliUsage().c_str());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Error: %s\n", e.what());
    return 2;
  }
}

}  // namespace sonvera
