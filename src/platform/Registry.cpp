#include "platform/Registry.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "base/TextCodec.h"
#include "platform/AtomicFile.h"
#include "platform/FileLock.h"

namespace sonvera::platform {

// ---------------------------------------------------------------------------------------------
// The hive file

TRegistry::TRegistry(std::string filePath) : path_(std::move(filePath)) {}

TRegistry::~TRegistry() = default;

std::string TRegistry::DefaultPath() {
  // A non-empty SONVERA_REGISTRY overrides everything. XDG_CONFIG_HOME counts only when it is
  // absolute. With HOME=/home/a and no XDG_CONFIG_HOME, the path is
  // /home/a/.config/Velorin/Sonvera/user.reg.
  if (const char* env = std::getenv("SONVERA_REGISTRY"); env != nullptr && *env != '\0') return env;
  std::string config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    config = xdg;
  } else {
    const char* home = std::getenv("HOME");
    config = std::string(home != nullptr && *home != '\0' ? home : "/tmp") + "/.config";
  }
  return config + "/Velorin/Sonvera/user.reg";
}

TRegistry& TRegistry::User() {
  // A function-local static, so it is built once, on the first call, and C++ makes that
  // construction thread-safe.
  static TRegistry registry(DefaultPath());
  return registry;
}

// Caller holds mutex_. A missing file drops the hive only when the last stamp saw the file
// present. The default stamp then stored (Size -1) records that the file is absent.
void TRegistry::RefreshLocked() {
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) {
    if (stamp_ && stamp_->Size != -1) hive_ = TRegHive();
    stamp_ = TStamp{};
    return;
  }
  const TStamp now{st.st_dev, st.st_ino, st.st_size,
                   int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  // An atomic replace gives the file a new inode, so the new file is noticed even when its size
  // and mtime match the old one.
  if (stamp_ && *stamp_ == now) return;
  std::string content;
  hive_ = ReadWholeFile(path_, content) ? TRegHive::Parse(content) : TRegHive();
  stamp_ = now;
}

bool TRegistry::EnsureFolder() {
  const auto folder = std::filesystem::path(path_).parent_path();
  if (folder.empty()) return true;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return std::filesystem::is_directory(folder, ec);
}

// After a successful write, the stamp is reset and the file re-read, so the stamp describes the
// bytes just written.
bool TRegistry::FlushLocked() {
  try {
    WriteFileAtomically(path_, hive_.Format());
  } catch (const std::exception&) {
    stamp_.reset();  // re-read what is really on disk next time
    return false;
  }
  stamp_.reset();
  RefreshLocked();
  return true;
}

// change returns whether it altered the hive; when it returns false nothing is written. Inside a
// scope only dirty_ is set, and the call reports true.
template <class Change>
bool TRegistry::Modify(Change change) {
  std::lock_guard guard(mutex_);
  if (scopeDepth_ > 0) {
    if (change(hive_)) dirty_ = true;
    return true;
  }
  if (!EnsureFolder()) return false;
  TFileLock lock(path_ + ".lock", TFileLock::Mode::Exclusive);
  // Re-reading under the file lock merges in what other processes wrote since the last read.
  RefreshLocked();
  if (!change(hive_)) return false;
  return FlushLocked();
}

std::optional<TRegValue> TRegistry::Read(std::string_view key, std::string_view name) {
  std::lock_guard guard(mutex_);
  // Inside a scope the refresh is skipped: the hive holds unflushed changes and the scope's file
  // lock keeps other writers out.
  if (scopeDepth_ == 0) RefreshLocked();
  if (const TRegValue* v = hive_.Find(key, name)) return *v;
  return std::nullopt;
}

bool TRegistry::KeyExists(std::string_view key) {
  std::lock_guard guard(mutex_);
  if (scopeDepth_ == 0) RefreshLocked();
  return hive_.HasKey(key);
}

std::vector<std::string> TRegistry::ValueNames(std::string_view key) {
  std::lock_guard guard(mutex_);
  if (scopeDepth_ == 0) RefreshLocked();
  return hive_.ValueNames(key);
}

bool TRegistry::Write(std::string_view key, std::string_view name, const TRegValue& value) {
  return Modify([&](TRegHive& h) {
    h.Set(key, name, value);
    return true;
  });
}

// For an existing key the change returns false and nothing is written; the KeyExists fallback then
// still answers true.
bool TRegistry::CreateKey(std::string_view key) {
  return Modify([&](TRegHive& h) {
           if (h.HasKey(key)) return false;
           h.CreateKey(key);
           return true;
         }) ||
         KeyExists(key);
}

bool TRegistry::DeleteValue(std::string_view key, std::string_view name) {
  return Modify([&](TRegHive& h) { return h.DeleteValue(key, name); });
}

bool TRegistry::ClearValues(std::string_view key) {
  bool existed = false;
  const bool ok = Modify([&](TRegHive& h) {
    // existed is captured under both locks, from the hive as just re-read.
    existed = h.HasKey(key);
    return h.ClearValues(key) && true;
  });
  return ok && existed;
}

bool TRegistry::DeleteKey(std::string_view key) {
  return Modify([&](TRegHive& h) { return h.DeleteKey(key); });
}

TRegistry::TWriteScope::TWriteScope(TRegistry& registry) : registry_(registry) {
  std::lock_guard guard(registry_.mutex_);
  // Only the outermost scope takes the file lock, refreshes and clears dirty_; inner scopes only
  // raise the depth.
  if (registry_.scopeDepth_++ == 0) {
    registry_.EnsureFolder();
    registry_.scopeLock_ =
        std::make_unique<TFileLock>(registry_.path_ + ".lock", TFileLock::Mode::Exclusive);
    registry_.RefreshLocked();
    registry_.dirty_ = false;
  }
}

TRegistry::TWriteScope::~TWriteScope() {
  std::lock_guard guard(registry_.mutex_);
  if (--registry_.scopeDepth_ == 0) {
    // The flush happens before the lock is released, so the file is written while the lock is
    // still held.
    if (registry_.dirty_) registry_.FlushLocked();
    registry_.dirty_ = false;
    registry_.scopeLock_.reset();
  }
}

}  // namespace sonvera::platform
