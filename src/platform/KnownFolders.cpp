/*
 * Works out the user's standard folders from environment variables, the password database and
 * user-dirs.dirs, answering each with a trailing slash. Home is shared by HomeFolder,
 * DocumentsFolder and LocalAppDataFolder. The documents and data folders fall back, in a fixed
 * order, to TempFolder when there is no home, so they are never empty, while HomeFolder can answer
 * "".
 */
#include "platform/KnownFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/PathParts.h"
#include "base/TextCodec.h"

namespace sonvera::platform {
namespace {

bool IsDir(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

// The home folder, or empty when there is none worth using ("/" counts as none).
std::string Home() {
  std::string home = Env("HOME");
  if (home.empty()) {
    // A non-empty HOME always wins, even when it is later rejected; the password entry is
    // consulted only when HOME is empty.
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr)
      home = pw->pw_dir;
  }
  home = WithoutTrailingSlashes(std::move(home));
  if (home.empty() || home == "/" || home[0] != '/') return {};
  return home;
}

// XDG_DOCUMENTS_DIR from user-dirs.dirs: a line XDG_DOCUMENTS_DIR="$HOME/Documents" or an
// absolute path.
std::string UserDirsDocuments(const std::string& home) {
  std::string config = Env("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored in favour of home's .config.
  if (config.empty() || config[0] != '/') {
    if (home.empty()) return {};
    config = home + "/.config";
  }
  std::ifstream in(config + "/user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    std::string_view l = TrimBlanks(line);
    constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=";
    // Only the first XDG_DOCUMENTS_DIR line counts; the function returns on it whatever it holds.
    if (!l.starts_with(kKey)) continue;
    l.remove_prefix(kKey.size());
    if (l.size() >= 2 && l.front() == '"' && l.back() == '"') l = l.substr(1, l.size() - 2);
    std::string value(l);
    if (value.starts_with("$HOME")) {
      if (home.empty()) return {};
      // substr(5) drops "$HOME": with home "/home/u", "$HOME/Docs" gives "/home/u/Docs".
      value = home + value.substr(5);
    }
    // A relative value answers "", so DocumentsFolder moves on to $HOME/Documents.
    if (value.empty() || value[0] != '/') return {};
    value = WithoutTrailingSlashes(std::move(value));
    // A documents folder equal to home is what user-dirs writes when the folder is disabled.
    return value == "/" ? std::string() : value;
  }
  return {};
}

}  // namespace

std::string TempFolder() {
  std::string tmp = Env("TMPDIR");
  // TMPDIR must be absolute and an existing folder; otherwise /tmp is used.
  if (tmp.empty() || tmp[0] != '/' || !IsDir(tmp)) tmp = "/tmp";
  return WithTrailingSlash(tmp);
}

std::string HomeFolder() {
  const std::string home = Home();
  return home.empty() ? home : home + "/";
}

std::string DocumentsFolder() {
  const std::string home = Home();
  const std::string fromUserDirs = UserDirsDocuments(home);
  // A user-dirs folder that does not exist is passed over.
  if (!fromUserDirs.empty() && IsDir(fromUserDirs)) return WithTrailingSlash(fromUserDirs);
  if (!home.empty()) {
    if (IsDir(home + "/Documents")) return home + "/Documents/";
    return WithTrailingSlash(home);
  }
  return TempFolder();
}

std::string LocalAppDataFolder() {
  const std::string data = Env("XDG_DATA_HOME");
  // A relative or root XDG_DATA_HOME is ignored.
  if (!data.empty() && data[0] == '/' && data != "/") return WithTrailingSlash(data);
  const std::string home = Home();
  if (!home.empty()) return home + "/.local/share/";
  return TempFolder();
}

std::string ExecutableFolder() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read (for example without /proc), the current folder is answered.
  if (ec) return "./";
  return WithTrailingSlash(exe.parent_path().string());
}

}  // namespace sonvera::platform
