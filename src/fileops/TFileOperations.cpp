#include "fileops/TFileOperations.h"

#include "fileops/Playlist.h"
#include "fileops/TActionJournal.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/PathParts.h"
#include "base/TextCodec.h"
#include "platform/FileCalls.h"
#include "platform/Files.h"
#include "platform/KnownFolders.h"

namespace sonvera {
namespace {

constexpr size_t kChunk = size_t(1) << 20;
constexpr int kMostNumbers = 9999;

TFileOutcome Failed(const std::string& path, const std::string& why) {
  return {path, "", false, why};
}

bool IsBelow(const std::string& folder, const std::string& under) {
  const std::string top = WithTrailingSlash(under);
  const std::string f = WithTrailingSlash(folder);
  return f.size() > top.size() && f.starts_with(top);
}

// Our own error codes, beside the system's (which are positive).
constexpr int kNotVerified = -1;  // the copy read back differs from the source
constexpr int kChanged = -2;      // the source changed while it was copied
constexpr int kCancelled = -3;    // the user stopped the copy

// A file name may have 255 bytes; a trash entry needs room for ".trashinfo" after it.
constexpr size_t kMostTrashEntry = 255 - std::char_traits<char>::length(".trashinfo");

// Cuts text to at most size bytes without splitting a UTF-8 sequence.
std::string_view CutAt(std::string_view text, size_t size) {
  if (text.size() <= size) return text;
  while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
  return text.substr(0, size);
}

}  // namespace

std::string ErrorText(int error) {
  switch (error) {
    case kNotVerified:
      return "The copy did not match the original when it was read back.";
    case kChanged:
      return "The file changed while it was copied.";
    case kCancelled:
      return "Cancelled.";
    default:
      break;
  }
  return platform::ErrnoText(error);
}

TFileOperations::TFileOperations(platform::TFileCalls& calls) : calls_(calls) {}

std::string TFileOperations::NumberedName(const std::string& path, int n) {
  const std::string folder(FolderPart(path));
  const std::string name(NamePart(path));
  const size_t dot = name.rfind('.');
  const bool hasExtension = dot != std::string::npos && dot > 0;
  const std::string stem = hasExtension ? name.substr(0, dot) : name;
  const std::string extension = hasExtension ? name.substr(dot) : "";
  return folder + stem + " (" + std::to_string(n) + ")" + extension;
}

std::string TFileOperations::TrashEntryName(std::string_view name, int n) {
  const size_t dot = name.rfind('.');
  // An extension of reasonable length is kept whole; a longer one is just part of the name.
  const bool hasExtension = dot != std::string_view::npos && dot > 0 && name.size() - dot <= 16;
  const std::string_view extension = hasExtension ? name.substr(dot) : std::string_view();
  const std::string_view stem = name.substr(0, name.size() - extension.size());
  const std::string number = n == 1 ? "" : " (" + std::to_string(n) + ")";
  const size_t room = kMostTrashEntry - extension.size() - number.size();
  return std::string(CutAt(stem, room)) + number + std::string(extension);
}

std::optional<std::string> TFileOperations::DestinationFolder(std::string_view text,
                                                              std::string& error) {
  std::string folder(TrimBlanks(text));
  if (folder.empty()) {
    error = "No destination folder is set.";
    return std::nullopt;
  }
  if (folder == "~" || folder.starts_with("~/")) {
    const std::string home = platform::HomeFolder();
    if (home.empty()) {
      error = "The destination " + folder + " starts with ~, but there is no home folder.";
      return std::nullopt;
    }
    folder = home + folder.substr(std::min<size_t>(folder.size(), 2));
  }
  if (!folder.starts_with('/')) {
    error = "The destination folder must be a full path starting with / (not \"" + folder + "\").";
    return std::nullopt;
  }
  return WithTrailingSlash(LexicallyNormal(folder));
}

std::string TFileOperations::TargetFor(const TPerformRequest& request, const std::string& path) {
  std::string target = WithTrailingSlash(request.Destination);
  if (request.KeepFolderStructure) {
    // Resolved by its text first: "/a/../../x" must not climb out of the destination.
    std::string folder(FolderPart(LexicallyNormal(path)));
    while (folder.starts_with('/')) folder.erase(0, 1);
    target += folder;
  }
  return target + std::string(NamePart(path));
}

std::string TFileOperations::TrashInfo(const std::string& originalPath, std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  return "[Trash Info]\nPath=" + PercentEncoded(originalPath) + "\nDeletionDate=" + date + "\n";
}

std::string TFileOperations::PlaceWithoutReplacing(
    const std::string& target, const std::function<int(const std::string&)>& place, int& error) {
  for (int n = 1; n <= kMostNumbers; ++n) {
    const std::string candidate = n == 1 ? target : NumberedName(target, n);
    error = place(candidate);
    if (error == 0) return candidate;
    if (error != EEXIST) return {};
  }
  error = EEXIST;
  return {};
}

int TFileOperations::CopyVerified(int source, const platform::TFileStatus& opened, int copy) {
  const uint64_t total = uint64_t(opened.Size) * 2;  // written, then read back
  const auto going = [&](uint64_t done) { return !copyProgress_ || copyProgress_(done, total); };
  std::vector<uint8_t> buffer(kChunk);
  int64_t copied = 0;
  for (;;) {
    if (!going(uint64_t(copied))) return kCancelled;
    const ssize_t n = platform::ReadFullAt(source, buffer, copied);
    if (n < 0) return errno;
    if (n == 0) break;
    if (const int error = calls_.WriteAll(copy, {buffer.data(), size_t(n)})) return error;
    copied += n;
  }
  if (copied != opened.Size) return kChanged;
  if (const int error = calls_.Sync(copy)) return error;
  // Read both back and compare: only a copy known to be whole may be named, or replace its
  // source.
  std::vector<uint8_t> other(kChunk);
  for (int64_t at = 0;;) {
    if (!going(uint64_t(opened.Size + at))) return kCancelled;
    const ssize_t a = platform::ReadFullAt(source, buffer, at);
    const ssize_t b = platform::ReadFullAt(copy, other, at);
    if (a < 0 || b < 0) return errno;
    if (a != b || std::memcmp(buffer.data(), other.data(), size_t(a)) != 0)
      return platform::StatusOfOpen(source).SameVersionAs(opened) ? kNotVerified : kChanged;
    if (a == 0) break;
    at += a;
  }
  if (!platform::StatusOfOpen(source).SameVersionAs(opened)) return kChanged;
  // Dates, owner and mode as the original's, flushed with the rest.
  platform::CopyFileAttributes(source, copy);
  return calls_.Sync(copy);
}

std::string TFileOperations::CopyToFreeName(int source, const platform::TFileStatus& opened,
                                            const std::string& target, int& error) {
  std::string name;
  const int created = calls_.CreateTemporary(DirectoryOf(target), 0600, name);
  if (created < 0) {
    error = -created;
    return {};
  }
  platform::TFd copy(created);
  error = CopyVerified(source, opened, copy.Get());
  std::string placed;
  if (error == 0)
    placed = PlaceWithoutReplacing(
        target, [&](const std::string& to) { return calls_.LinkTemporary(copy.Get(), name, to); },
        error);
  if (!placed.empty() && !copy.Close()) {  // a write may fail only now
    error = errno;
    calls_.Unlink(placed);
    placed.clear();
  }
  // A named part file never stays (an unnamed one goes with its descriptor).
  if (placed.empty() && !name.empty()) calls_.Unlink(name);
  return placed;
}

TFileOutcome TFileOperations::MoveOrCopy(const TPerformRequest& request, const std::string& path,
                                         bool move) {
  std::string why;
  const std::optional<std::string> destination = DestinationFolder(request.Destination, why);
  if (!destination) return Failed(path, why);
  if (!path.starts_with('/'))
    return Failed(path,
                  "The file's path is not a full path, so it has no place below the destination.");
  if (!platform::IsRegularFile(path)) return Failed(path, "The file no longer exists.");
  TPerformRequest resolved = request;
  resolved.Destination = *destination;
  const std::string target = TargetFor(resolved, path);
  const std::string folder = DirectoryOf(target);
  // The folders of the target's path that are not there yet, deepest first: made now, and
  // removed again when nothing was placed in them, so that a failure leaves no empty folders.
  std::vector<std::string> missing;
  for (std::string f = folder;
       IsBelow(f, *destination) && platform::StatusOf(f).Kind == platform::TFileKind::Missing;
       f = DirectoryOf(f))
    missing.push_back(f);
  TFileOutcome outcome;
  if (const int error = calls_.MakeFolders(folder))
    outcome = Failed(path, "Cannot create the folder " + folder + ": " + ErrorText(error));
  else
    outcome = Place(request, path, target, move);
  if (outcome.Target.empty())
    for (const std::string& f : missing)
      if (calls_.RemoveFolder(f) != 0) break;  // not empty, or never made
  return outcome;
}

TFileOutcome TFileOperations::Place(const TPerformRequest& request, const std::string& path,
                                    const std::string& target, bool move) {
  const std::string here = platform::RealPath(path);
  if (!here.empty() && here == platform::RealPath(target))
    return Failed(path, "The file is already at its destination.");
  int error = 0;
  std::string placed;
  if (move) {
    placed = PlaceWithoutReplacing(
        target, [&](const std::string& to) { return calls_.RenameNoReplace(path, to); }, error);
    if (!placed.empty()) {
      RemoveEmptyFolders(request, path);
      return {path, placed, true, ""};
    }
    if (error != EXDEV) return Failed(path, ErrorText(error));
  }
  // A copy, or a move to another file system: copied from one descriptor, so that what is
  // removed afterwards can be checked to be what was copied.
  const platform::TFd source = platform::OpenForReading(path);
  if (!source.IsOpen()) return Failed(path, ErrorText(errno));
  const platform::TFileStatus opened = platform::StatusOfOpen(source.Get());
  if (opened.Kind != platform::TFileKind::Regular)
    return Failed(path, "The file no longer exists.");
  placed = CopyToFreeName(source.Get(), opened, target, error);
  if (placed.empty()) return Failed(path, ErrorText(error));
  if (!move) return {path, placed, true, ""};
  // A name that is a link stays: only the file itself was copied.
  if (const int removeError = calls_.UnlinkIfSame(path, opened)) {
    TFileOutcome outcome{
        path, placed, false,
        "Copied to " + placed + ", but the original was kept: " +
            (removeError == ESTALE ? std::string("it changed after it was copied.")
                                   : "it could not be removed: " + ErrorText(removeError))};
    outcome.Copied = true;
    return outcome;
  }
  RemoveEmptyFolders(request, path);
  return {path, placed, true, ""};
}

void TFileOperations::RemoveEmptyFolders(const TPerformRequest& request, const std::string& path) {
  if (!request.DeleteEmptyFolders) return;
  std::string folder = DirectoryOf(path);
  // Only folders below one of the kept folders (the scan's), never those or their parents, even
  // when a kept folder lies below another one.
  const auto removable = [&](const std::string& f) {
    bool below = false;
    for (const std::string& keep : request.KeepFolders) {
      if (IsBelow(keep, f) || WithTrailingSlash(keep) == WithTrailingSlash(f)) return false;
      below = below || IsBelow(f, keep);
    }
    return below;
  };
  while (removable(folder)) {
    if (calls_.RemoveFolder(folder) != 0) return;  // not empty
    folder = DirectoryOf(folder);
  }
}

std::string TFileOperations::PrepareTrashFolder(const std::string& folder) {
  const int made = calls_.MakeFolder(folder, 0700);
  if (made != 0 && made != EEXIST) return "cannot create " + folder + ": " + ErrorText(made);
  const platform::TFileStatus st = platform::StatusOf(folder, false);
  if (st.Kind == platform::TFileKind::Link) return folder + " is a link, which a trash may not be";
  if (st.Kind != platform::TFileKind::Directory) return folder + " is not a folder";
  if (st.Owner != platform::UserId()) return folder + " belongs to another user";
  return {};
}

std::vector<TFileOperations::TTrashDir> TFileOperations::TopTrashes(
    const std::string& top, std::vector<std::string>& reasons) {
  std::vector<TTrashDir> trashes;
  const std::string uid = std::to_string(platform::UserId());
  // The administrator's shared trash: a sticky folder, not a link, with a folder per user.
  const std::string shared = top + ".Trash";
  const platform::TFileStatus st = platform::StatusOf(shared, false);
  if (st.Kind == platform::TFileKind::Directory && (st.Mode & 01000) != 0) {
    const std::string mine = shared + "/" + uid;
    if (std::string why = PrepareTrashFolder(mine); why.empty())
      trashes.push_back({mine + "/", top});
    else
      reasons.push_back(why);
  } else if (st.Kind != platform::TFileKind::Missing) {
    reasons.push_back(shared + " is not a sticky folder, so it is not used as a trash");
  }
  const std::string own = top + ".Trash-" + uid;
  if (std::string why = PrepareTrashFolder(own); why.empty())
    trashes.push_back({own + "/", top});
  else
    reasons.push_back(why);
  return trashes;
}

TFileOutcome TFileOperations::MoveToTrash(const std::string& path) {
  if (!platform::IsRegularFile(path)) return Failed(path, "The file no longer exists.");
  // Where the file really is: a folder reached through a link lies on the file system the link
  // leads to, and the trash that takes it must be found from there.
  const std::string real = platform::RealFolderPath(path);
  if (real.empty())
    return Failed(path, "The file's folder cannot be resolved: " + ErrorText(errno));
  const std::string folder = DirectoryOf(real);
  const uint64_t device = platform::DeviceOf(folder);
  std::vector<std::string> reasons;
  std::vector<TTrashDir> trashes;
  // The home trash takes the files of its own file system; any other file goes to its file
  // system's trash (also when a rename into the home trash finds another file system after
  // all, as with bind mounts).
  const std::string data = platform::LocalAppDataFolder();
  std::string home;
  if (const int error = calls_.MakeFolders(data)) {
    reasons.push_back("cannot create " + data + ": " + ErrorText(error));
  } else if (const int made = calls_.MakeFolder(data + "Trash", 0700);
             made != 0 && made != EEXIST) {
    reasons.push_back("cannot create " + data + "Trash: " + ErrorText(made));
  } else if (platform::StatusOf(data + "Trash").Kind != platform::TFileKind::Directory) {
    reasons.push_back(data + "Trash is not a folder");
  } else {
    // The home trash may be a link to a folder elsewhere; its files/ and info/ may not.
    home = WithTrailingSlash(platform::RealPath(data + "Trash"));
  }
  const bool sameDevice = !home.empty() && platform::DeviceOf(home) == device;
  if (sameDevice) trashes.push_back({home, ""});
  const std::string top = platform::MountTopOf(folder);
  bool topsAdded = !sameDevice;
  if (topsAdded) trashes = TopTrashes(top, reasons);
  for (size_t t = 0; t < trashes.size(); ++t) {
    const TTrashDir trash = trashes[t];  // a copy: the list may grow below
    std::string why = PrepareTrashFolder(trash.Folder + "files");
    if (why.empty()) why = PrepareTrashFolder(trash.Folder + "info");
    if (!why.empty()) {
      reasons.push_back(why);
      continue;
    }
    const std::string recorded = trash.PathBase.empty() ? real : real.substr(trash.PathBase.size());
    const std::string info = TrashInfo(recorded, std::time(nullptr));
    const std::string name(NamePart(real));
    for (int n = 1; n <= kMostNumbers; ++n) {
      const std::string entry = TrashEntryName(name, n);
      const std::string infoPath = trash.Folder + "info/" + entry + ".trashinfo";
      const int created = calls_.CreateNew(infoPath, 0600);
      if (created == -EEXIST) continue;
      if (created < 0) {
        reasons.push_back("cannot write into " + trash.Folder + "info: " + ErrorText(-created));
        break;
      }
      platform::TFd fd(created);
      int error =
          calls_.WriteAll(fd.Get(), {reinterpret_cast<const uint8_t*>(info.data()), info.size()});
      if (error == 0) error = calls_.Sync(fd.Get());
      if (error == 0 && !fd.Close()) error = errno;
      if (error == 0) error = calls_.RenameNoReplace(real, trash.Folder + "files/" + entry);
      if (error == 0) return {path, trash.Folder + "files/" + entry, true, ""};
      calls_.Unlink(infoPath);
      if (error == EEXIST) continue;  // a file of that name without its info: next name
      reasons.push_back("cannot move the file into " + trash.Folder + ": " + ErrorText(error));
      if (error == EXDEV && !topsAdded) {
        topsAdded = true;
        for (TTrashDir& other : TopTrashes(top, reasons)) trashes.push_back(std::move(other));
      }
      break;
    }
  }
  std::string text = "No trash can take the file";
  for (size_t i = 0; i < reasons.size(); ++i) text += (i == 0 ? ": " : "; ") + reasons[i];
  if (reasons.empty() || !text.ends_with('.')) text += ".";
  return Failed(path, text);
}

TFileOutcome TFileOperations::Rename(const std::string& path, const std::string& newPath) {
  if (path == newPath) return {path, newPath, true, ""};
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
  return Failed(path, "Unknown action.");
}

std::vector<TFileOutcome> TFileOperations::PerformAll(
    const TPerformRequest& request, const std::vector<std::string>& paths,
    const std::function<bool(size_t, size_t)>& progress, const TGuard& guard,
    TActionJournal* journal) {
  std::vector<TFileOutcome> outcomes;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (progress && !progress(i, paths.size())) break;
    if (journal != nullptr) journal->Step(i, paths[i]);
    if (std::string why = guard ? guard(i) : std::string(); !why.empty())
      outcomes.push_back(Failed(paths[i], why));
    else
      outcomes.push_back(Perform(request, paths[i]));
    if (journal != nullptr) journal->Outcome(i, outcomes.back());
  }
  return outcomes;
}

}  // namespace sonvera
