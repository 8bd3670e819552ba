// What persists between runs in config.ini: section AppInfo, key app_id in plain text, key app_key
// protected per user (KeyProtection.h); section Chooser, key folder, the folder of the last picture
// chosen (bytes of the path, as the file system names it). Every other byte of the file survives a
// save; a save replaces the file atomically (IniFile.h).
//
// Where the file lives (LocateConfig): beside the executable when that folder is writable (a build tree,
// a portable copy) and not one of the system's own (/usr and below, /bin, /sbin, where packages and
// installs put programs, even when root could write there); otherwise $XDG_CONFIG_HOME/OvranoDemo/config.ini
// (~/.config when XDG_CONFIG_HOME is unset or not absolute), and while the user has no file there yet, the
// config.ini beside the executable is read in its place, as the defaults that the first save copies.
// The file beside the executable is used in either way only when nobody else could have put it there:
// it and its folder belong to the user or to root, and neither may be written by other users (by
// everyone, or by a group that holds anyone but its owner). Otherwise the user's file alone, with a
// notice that says why.
//
// Every file is reached through the FileSystem that the caller passes. Reading never fails: what cannot
// be read is empty. A save that fails leaves the old file as it was and says why (SaveResult); a save is
// never made by rewriting a file where it lies.
#pragma once

#include "platform/FileSystem.h"
#include "platform/Reason.h"

#include <string>

namespace ovrano {

struct Credentials {
    std::wstring appId;
    std::wstring appKey;
};

struct ConfigLocation {
    std::string path;     // the file that is read and written; empty when no place is known
    std::string defaults; // read while `path` does not exist; empty when there are none
    // Where a save goes when path's folder takes no new file, so that path cannot be replaced safely
    // (with path as its defaults); empty when there is no such place.
    std::string fallback = {};
    // Why the config.ini beside the executable is not used, one sentence for the user; empty when it is
    // used or there is none. The front ends word it in the user's language and print it.
    Reason notice = {};
};

// The rule above for an executable at executablePath (empty: unknown) and the configuration home
// configHome (empty: unknown). Only Stat is called, and the group database read.
ConfigLocation LocateConfig(FileSystem& fileSystem, const std::string& executablePath,
                            const std::string& configHome);
// The same for the running executable and the environment of the process.
ConfigLocation LocateConfig(FileSystem& fileSystem);

// $XDG_CONFIG_HOME when it is absolute, else the home folder followed by "/.config"; empty when neither
// is known.
std::string GetConfigHome();

// The file that reading takes: location.path when it exists (or cannot be told), else location.defaults.
std::string ConfigFileToRead(FileSystem& fileSystem, const ConfigLocation& location);

// Each value cut to 259 characters; a plain (unprotected) app_key is taken as it is; a
// protected one that cannot be unprotected gives an empty key. An empty configPath, a missing or
// unreadable file, section or key give empty values.
Credentials ReadCredentials(const std::string& configPath, FileSystem& fileSystem);

struct StoredSettings {
    Credentials credentials;
    std::string pictureFolder; // empty: none kept
};

// Both from ConfigFileToRead.
StoredSettings ReadSettings(const ConfigLocation& location, FileSystem& fileSystem);

struct SaveResult {
    // The file was replaced (false: it was left as it was).
    bool written = false;
    // Why not, as the file system reports the step that failed (kOk when written): kAccessDenied for a
    // file or folder that the user may not write (or a folder that takes no new file), kNoSpace for a
    // full disk or quota, kNotFound for a folder missing on the way, kFailed for the rest and for no
    // location at all.
    FsStatus failure = FsStatus::kOk;
    // The key given could not be protected (no usable user key), so app_key kept its stored value.
    bool keyNotProtected = false;
    // The file written instead of location.path, whose folder takes no new file (location.fallback);
    // empty when the save went to location.path or nowhere.
    std::string savedTo;
    // What the user should know about where the settings went, one sentence; empty when nothing. The
    // front ends word it in the user's language and print it.
    Reason notice = {};
    explicit operator bool() const { return written; }
};

// Writes app_id, then app_key in its protected form, both in one save. app_id is written up to its
// first line break, in the process's character set. app_key is never written in the clear:
//  - an empty key is written empty, except that a protected value that cannot be unprotected (the
//    user key was lost, or the file is another account's) stays byte for byte, since the empty key
//    only stands for the key that could not be opened;
//  - a key that cannot be protected leaves the stored value as it was (keyNotProtected).
SaveResult WriteCredentials(const std::string& configPath, const Credentials& credentials,
                            FileSystem& fileSystem);

// Writes the credentials as WriteCredentials does, and the picture folder unless it is empty or holds a
// line break, to location.path. A file that does not exist yet starts as a copy of location.defaults,
// and its folders are made (mode 0700) when missing. Where location.path's folder takes no new file,
// the save goes to location.fallback instead (as for an installed program: a copy of location.path
// with the new values), and savedTo and notice say so; without a fallback it fails with kAccessDenied.
SaveResult WriteSettings(const ConfigLocation& location, const StoredSettings& settings,
                         FileSystem& fileSystem);

} // namespace ovrano
