// The user's special folders on Linux, as full UTF-8 paths ending in "/".
#pragma once
#include <string>

namespace platform {

// $HOME (or the password database's home), ending in "/"; "/" when unknown.
std::string HomeFolder();
// The XDG user directories, from $XDG_CONFIG_HOME/user-dirs.dirs with the
// usual defaults ($HOME/Documents, $HOME/Desktop).
std::string DocumentsFolder();
std::string DesktopFolder();
// Where the preferences live: $XDG_CONFIG_HOME/marlet/ (default ~/.config).
std::string PreferencesFolder();

// The private temporary folder: $XDG_RUNTIME_DIR/marlet/ when that is set and
// usable, else $TMPDIR (or /tmp) + "/marlet-<uid>/". It is made with mode 0700;
// one that is a symbolic link, belongs to another user or is open to others is
// refused. Answers 0 and the path, or a File Manager code.
int PrivateTempFolder(std::string& path);

// The private folder for what stays after a run (the intermediate documents): on disk,
// $XDG_CACHE_HOME/marlet/ (default ~/.cache/marlet/), else the fallback of
// PrivateTempFolder. Checked and made as that one. Answers 0 and the path, or a code.
int PrivateCacheFolder(std::string& path);
// Makes one folder with mode 0700 (its parent must exist) and checks it as the private
// folders are checked. Answers 0 or a File Manager code.
int MakePrivateFolder(const std::string& path);
// Removes the regular files of ours in folder (not below it) last changed more than
// maxAge seconds ago, except those whose "<name>.lock" another run holds. Answers how many
// were removed.
int RemoveOldFiles(const std::string& folder, long maxAge);

// Creates the folder at path (and its missing parents) with the given mode.
// Answers 0 or a File Manager code; an existing folder is fine.
int MakeFolders(const std::string& path, unsigned mode);

} // namespace platform
