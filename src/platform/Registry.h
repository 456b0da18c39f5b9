#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/RegHive.h"

namespace sonvera::platform {

// The current user's hive, kept in one ".reg" file. The file is read once and re-read when
// it changed on disk; every write replaces it atomically under an exclusive file lock
// ("<file>.lock"), after re-reading it under that lock, so concurrent writers never lose or
// corrupt each other's values. Thread-safe.
class TRegistry {
 public:
  explicit TRegistry(std::string filePath);
  ~TRegistry();

  // The process's registry: $SONVERA_REGISTRY, else $XDG_CONFIG_HOME (or ~/.config)
  // + "/Velorin/Sonvera/user.reg". Made on first use.
  static TRegistry& User();
  static std::string DefaultPath();

  std::optional<TRegValue> Read(std::string_view key, std::string_view name);
  bool KeyExists(std::string_view key);
  std::vector<std::string> ValueNames(std::string_view key);

  // Each returns false when the file cannot be written; the value is then not stored.
  bool Write(std::string_view key, std::string_view name, const TRegValue& value);
  bool CreateKey(std::string_view key);
  bool DeleteValue(std::string_view key, std::string_view name);
  // False when the key does not exist (nothing is written then).
  bool ClearValues(std::string_view key);
  bool DeleteKey(std::string_view key);

  // Groups writes: while a scope lives, writes change the hive in memory only, and the file is
  // replaced once when the outermost scope ends. Holds the file lock for its lifetime.
  class TWriteScope {
   public:
    explicit TWriteScope(TRegistry& registry);
    ~TWriteScope();
    TWriteScope(const TWriteScope&) = delete;
    TWriteScope& operator=(const TWriteScope&) = delete;

   private:
    TRegistry& registry_;
  };

 private:
  struct TStamp {
    dev_t Dev = 0;
    ino_t Ino = 0;
    off_t Size = -1;
    int64_t MtimeNs = 0;
    bool operator==(const TStamp&) const = default;
  };
  void RefreshLocked();
  template <class Change>
  bool Modify(Change change);
  bool FlushLocked();
  bool EnsureFolder();

  std::string path_;
  std::mutex mutex_;
  TRegHive hive_;
  std::optional<TStamp> stamp_;
  int scopeDepth_ = 0;
  bool dirty_ = false;
  std::unique_ptr<class TFileLock> scopeLock_;
};

}  // namespace sonvera::platform
