/*
 * Carries out what the user chose for files in the results (trash, delete, move, copy, rename),
 * each call answering a TFileOutcome with the path, where the file ended up, whether it was done,
 * and why not. Changes to the disk go through the injected calls_ object, while existence checks,
 * real paths and reads go to the platform layer directly. Nothing is ever overwritten: a file is
 * placed by a no-replace rename at its target, then at numbered names. A move across file systems
 * becomes a verified copy to a hidden part file, placement of that copy, then removal of the
 * original. Perform picks the action for one file and, after a trash, delete or move, removes
 * folders that were left empty; PerformAll runs Perform over a list.
 */
#include "scan/FileOperations.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/PathParts.h"
#include "platform/FileCalls.h"
#include "platform/Files.h"
#include "platform/KnownFolders.h"

namespace sonvera {
namespace {

// The buffer size, 1 MiB, for both the copy and the read-back comparison.
constexpr size_t kChunk = size_t(1) << 20;
// Numbered names are tried up to " (9999)"; past that, placement fails with EEXIST.
constexpr int kMostNumbers = 9999;

// Keeps letters, digits, "-_.~" and "/" as they are and writes every other byte as "%" and two
// upper-case hex digits, so a space becomes "%20" and each byte of a multi-byte character is
// encoded on its own.
std::string PercentEncoded(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.' || c == '~' || c == '/';
    if (plain) {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// A failure never names a placed path.
TFileOutcome Failed(const std::string& path, const std::string& why) {
  return {path, "", false, why};
}

// True only when folder lies strictly under `under`: with trailing slashes on both, "/a/bc" is not
// under "/a/b", and "/a/b" is not under itself.
bool IsBelow(const std::string& folder, const std::string& under) {
  const std::string top = WithTrailingSlash(under);
  const std::string f = WithTrailingSlash(folder);
  return f.size() > top.size() && f.starts_with(top);
}

}  // namespace

std::string ErrorText(int error) {
  char buffer[256];
  const char* text = strerror_r(error, buffer, sizeof buffer);
  return std::string(text) + ".";
}

TFileOperations::TFileOperations(platform::TFileCalls& calls) : calls_(calls) {}

// Inserts " (n)" before the last dot of the name, so "song.mp3" with 2 gives "song (2).mp3"; a
// name whose only dot comes first, such as ".hidden", has no extension and gives ".hidden (2)".
std::string TFileOperations::NumberedName(const std::string& path, int n) {
  const std::string folder(FolderPart(path));
  const std::string name(NamePart(path));
  const size_t dot = name.rfind('.');
  const bool hasExtension = dot != std::string::npos && dot > 0;
  const std::string stem = hasExtension ? name.substr(0, dot) : name;
  const std::string extension = hasExtension ? name.substr(dot) : "";
  return folder + stem + " (" + std::to_string(n) + ")" + extension;
}

// With the folder structure kept, the source's folder without its leading slashes is appended
// under the destination, so the whole source folder path is rebuilt there.
std::string TFileOperations::TargetFor(const TPerformRequest& request, const std::string& path) {
  std::string target = WithTrailingSlash(request.Destination);
  if (request.KeepFolderStructure) {
    std::string folder(FolderPart(path));
    while (folder.starts_with('/')) folder.erase(0, 1);
    target += folder;
  }
  return target + std::string(NamePart(path));
}

// Builds the contents of a .trashinfo file in the freedesktop trash format, with the deletion time
// in local time.
std::string TFileOperations::TrashInfo(const std::string& originalPath, std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  return "[Trash Info]\nPath=" + PercentEncoded(originalPath) + "\nDeletionDate=" + date + "\n";
}

// Answers the name that was taken, or "" with error set. Only EEXIST moves on to the next number;
// any other error stops at once.
std::string TFileOperations::PlaceWithoutReplacing(const std::string& from,
                                                   const std::string& target, int& error) {
  for (int n = 1; n <= kMostNumbers; ++n) {
    const std::string candidate = n == 1 ? target : NumberedName(target, n);
    error = calls_.RenameNoReplace(from, candidate);
    if (error == 0) return candidate;
    if (error != EEXIST) return {};
  }
  error = EEXIST;
  return {};
}

// Answers 0 or an errno value (CreateNew reports its error as a negative number). The copy takes
// the source's mode and is synced before it is closed, so the read-back below sees what is on the
// disk.
int TFileOperations::CopyVerified(const std::string& from, const std::string& to) {
  platform::TFd source = platform::OpenForReading(from);
  if (!source.IsOpen()) return errno;
  mode_t mode = 0;
  int64_t size = 0;
  if (!platform::ModeAndSizeOf(source.Get(), mode, size)) return errno;
  const int created = calls_.CreateNew(to, mode);
  if (created < 0) return -created;
  platform::TFd target(created);
  std::vector<uint8_t> buffer(kChunk);
  int64_t copied = 0;
  for (;;) {
    const ssize_t n = platform::ReadFull(source.Get(), buffer);
    if (n < 0) return errno;
    if (n == 0) break;
    if (const int error = calls_.WriteAll(target.Get(), {buffer.data(), size_t(n)})) return error;
    copied += n;
  }
  if (const int error = calls_.Sync(target.Get())) return error;
  if (!target.Close()) return errno;
  if (copied != size) return EIO;  // the source changed while it was copied
  // Read both back and compare: only a copy known to be whole may replace its source.
  platform::TFd again = platform::OpenForReading(from);
  platform::TFd copy = platform::OpenForReading(to);
  if (!again.IsOpen() || !copy.IsOpen()) return EIO;
  std::vector<uint8_t> other(kChunk);
  for (;;) {
    const ssize_t a = platform::ReadFull(again.Get(), buffer);
    const ssize_t b = platform::ReadFull(copy.Get(), other);
    // Chunks of different lengths mean the two files differ in size.
    if (a < 0 || b < 0 || a != b) return EIO;
    // Both files ended together and every chunk matched.
    if (a == 0) return 0;
    if (std::memcmp(buffer.data(), other.data(), size_t(a)) != 0) return EIO;
  }
}

// The part file sits in the target's own folder, so placing it is a rename within one file system;
// the process id and the process-wide counter keep concurrent copies from picking the same part
// name.
std::string TFileOperations::CopyToFreeName(const std::string& from, const std::string& target,
                                            int& error) {
  static std::atomic<unsigned> counter{0};
  const std::string part = DirectoryOf(target) + "/.sv-part-" +
                           std::to_string(platform::ProcessId()) + "-" + std::to_string(counter++);
  error = CopyVerified(from, part);
  if (error != 0) {
    calls_.Unlink(part);  // a partial copy never stays
    return {};
  }
  std::string placed = PlaceWithoutReplacing(part, target, error);
  // A verified copy that found no free name is removed as well.
  if (placed.empty()) calls_.Unlink(part);
  return placed;
}

TFileOutcome TFileOperations::MoveOrCopy(const TPerformRequest& request, const std::string& path,
                                         bool move) {
  if (request.Destination.empty()) return Failed(path, "No destination folder is set.");
  if (!platform::IsRegularFile(path)) return Failed(path, "The file no longer exists.");
  const std::string target = TargetFor(request, path);
  const std::string folder = DirectoryOf(target);
  if (const int error = calls_.MakeFolders(folder))
    return Failed(path, "Cannot create the folder " + folder + ": " + ErrorText(error));
  // Stops a file from being moved or copied onto itself; when the source cannot be resolved, the
  // check is skipped.
  const std::string here = platform::RealPath(path);
  if (!here.empty() && here == platform::RealPath(target))
    return Failed(path, "The file is already at its destination.");
  int error = 0;
  std::string placed;
  if (move) {
    placed = PlaceWithoutReplacing(path, target, error);
    // EXDEV means the target is on another file system, where a rename cannot work.
    if (placed.empty() && error == EXDEV) {
      placed = CopyToFreeName(path, target, error);
      if (!placed.empty()) {
        // If the original cannot be removed, the outcome is not done but still names the copy that
        // was placed.
        if (const int removeError = calls_.Unlink(path))
          return {path, placed, false,
                  "Copied to " + placed +
                      ", but the original could not be removed: " + ErrorText(removeError)};
      }
    }
  } else {
    placed = CopyToFreeName(path, target, error);
  }
  if (placed.empty()) return Failed(path, ErrorText(error));
  // Only a move can leave a folder empty; a copy leaves the source where it was.
  if (move) RemoveEmptyFolders(request, path);
  return {path, placed, true, ""};
}

// Walks up from the file's folder, removing each folder while it stays strictly below one of the
// kept folders, and stops at the first one that cannot be removed.
void TFileOperations::RemoveEmptyFolders(const TPerformRequest& request, const std::string& path) {
  if (!request.DeleteEmptyFolders) return;
  std::string folder = DirectoryOf(path);
  // Only folders below one of the kept folders (the scan's), never those or their parents.
  while (std::any_of(request.KeepFolders.begin(), request.KeepFolders.end(),
                     [&](const std::string& keep) { return IsBelow(folder, keep); })) {
    if (calls_.RemoveFolder(folder) != 0) return;  // not empty
    folder = DirectoryOf(folder);
  }
}

TFileOutcome TFileOperations::MoveToTrash(const std::string& path) {
  if (!platform::IsRegularFile(path)) return Failed(path, "The file no longer exists.");
  // The home trash is used only for files on its own device; any other file goes to ".Trash-<uid>"
  // at the top of its mount, where the recorded path is relative to that top.
  const std::string home = platform::LocalAppDataFolder() + "Trash/";
  struct TTrash {
    std::string Folder;
    std::string PathBase;  // what the recorded path is relative to ("" for absolute)
  };
  // The home trash takes the files of its own file system; any other file goes to its file
  // system's trash (also when a rename into the home trash finds another file system after
  // all, as with bind mounts).
  std::vector<TTrash> trashes;
  const bool homeReady =
      calls_.MakeFolders(home + "files") == 0 && calls_.MakeFolders(home + "info") == 0;
  const bool sameDevice = homeReady && platform::DeviceOf(home) == platform::DeviceOf(path);
  if (sameDevice) trashes.push_back({home, ""});
  const std::string top = platform::MountTopOf(path);
  const TTrash topTrash{top + ".Trash-" + std::to_string(platform::UserId()) + "/", top};
  if (!sameDevice) trashes.push_back(topTrash);
  std::string lastError = "No trash can take the file.";
  for (size_t t = 0; t < trashes.size(); ++t) {
    const TTrash trash = trashes[t];  // a copy: the list may grow below
    if (calls_.MakeFolders(trash.Folder + "files") != 0 ||
        calls_.MakeFolders(trash.Folder + "info") != 0)
      continue;
    // For a mount trash, the recorded path is cut to the part after the mount top: with top
    // "/mnt/d/", "/mnt/d/a/x.mp3" is recorded as "a/x.mp3".
    const std::string recorded = trash.PathBase.empty() ? path : path.substr(trash.PathBase.size());
    const std::string info = TrashInfo(recorded, std::time(nullptr));
    const std::string name(NamePart(path));
    for (int n = 1; n <= kMostNumbers; ++n) {
      const std::string entry = n == 1 ? name : std::string(NamePart(NumberedName(name, n)));
      const std::string infoPath = trash.Folder + "info/" + entry + ".trashinfo";
      // Creating the info file exclusively claims the entry name; if it is already taken, the next
      // number is tried.
      const int created = calls_.CreateNew(infoPath, 0600);
      if (created == -EEXIST) continue;
      if (created < 0) {
        lastError = ErrorText(-created);
        break;
      }
      platform::TFd fd(created);
      int error =
          calls_.WriteAll(fd.Get(), {reinterpret_cast<const uint8_t*>(info.data()), info.size()});
      if (error == 0) error = calls_.Sync(fd.Get());
      if (error == 0 && !fd.Close()) error = errno;
      // The info is written and synced before the file is moved in, so a trashed file never lacks
      // its info.
      if (error == 0) error = calls_.RenameNoReplace(path, trash.Folder + "files/" + entry);
      if (error == 0) return {path, trash.Folder + "files/" + entry, true, ""};
      // Whatever failed, the claimed info file is removed.
      calls_.Unlink(infoPath);
      if (error == EEXIST) continue;  // a file of that name without its info: next name
      lastError = ErrorText(error);
      // A rename into the home trash that meets another file system (as with bind mounts) adds the
      // mount trash once; the outer loop then reaches it because the list grew.
      if (error == EXDEV && trashes.size() == 1 && sameDevice) trashes.push_back(topTrash);
      break;
    }
  }
  return Failed(path, lastError);
}

TFileOutcome TFileOperations::Rename(const std::string& path, const std::string& newPath) {
  // Renaming a file to its own path succeeds without touching the disk.
  if (path == newPath) return {path, newPath, true, ""};
  // This check gives a plain message; the EEXIST below covers a file that appears in between.
  if (platform::FileExists(newPath))
    return Failed(path, "A file named " + std::string(NamePart(newPath)) + " already exists.");
  if (const int error = calls_.RenameNoReplace(path, newPath)) {
    if (error == EEXIST)
      return Failed(path, "A file named " + std::string(NamePart(newPath)) + " already exists.");
    return Failed(path, ErrorText(error));
  }
  return {path, newPath, true, ""};
}

TFileOutcome TFileOperations::Perform(const TPerformRequest& request, const std::string& path) {
  switch (request.Action) {
    case TPerformAction::Trash: {
      TFileOutcome outcome = MoveToTrash(path);
      if (outcome.Done) RemoveEmptyFolders(request, path);
      return outcome;
    }
    case TPerformAction::Delete: {
      if (!platform::IsRegularFile(path)) return Failed(path, "The file no longer exists.");
      if (const int error = calls_.Unlink(path)) return Failed(path, ErrorText(error));
      RemoveEmptyFolders(request, path);
      return {path, "", true, ""};
    }
    case TPerformAction::Move:
      return MoveOrCopy(request, path, true);
    case TPerformAction::Copy:
      return MoveOrCopy(request, path, false);
  }
  // Reached only by a value outside the actions handled above.
  return Failed(path, "Unknown action.");
}

// progress is asked before each file with its index and the count; when it answers false, the run
// stops, and the outcomes cover only the files that were tried.
std::vector<TFileOutcome> TFileOperations::PerformAll(
    const TPerformRequest& request, const std::vector<std::string>& paths,
    const std::function<bool(size_t, size_t)>& progress) {
  std::vector<TFileOutcome> outcomes;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (progress && !progress(i, paths.size())) break;
    outcomes.push_back(Perform(request, paths[i]));
  }
  return outcomes;
}

}  // namespace sonvera
