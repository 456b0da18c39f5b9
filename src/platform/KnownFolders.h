#pragma once

#include <string>

namespace sonvera::platform {

// The user's Documents folder, with a trailing "/": XDG_DOCUMENTS_DIR from user-dirs.dirs,
// else $HOME/Documents when it exists, else $HOME; the temporary folder when there is no
// usable home. Never "/".
std::string DocumentsFolder();

// The user's local application data folder, with a trailing "/": $XDG_DATA_HOME, else
// $HOME/.local/share. Never "/".
std::string LocalAppDataFolder();

// The user's home folder, with a trailing "/"; "" when there is none worth using.
std::string HomeFolder();

// The folder of the running executable, with a trailing "/".
std::string ExecutableFolder();

// The temporary folder ($TMPDIR, else /tmp), with a trailing "/".
std::string TempFolder();

}  // namespace sonvera::platform
