// The credentials that persist between runs in config.ini beside the executable: section AppInfo, key
// app_id in plain text, key app_key protected per user (KeyProtection.h). Every other byte of the
// file survives a save; a save replaces the file atomically (IniFile.h). Nothing here shows a
// failure to the user: what cannot be read is empty, and a write that fails is dropped, leaving the
// old file as it was.
#pragma once

#include <string>

namespace ovrano {

class FileSystem;

struct Credentials {
    std::wstring appId;
    std::wstring appKey;
};

// Folder of the running executable followed by "config.ini"; empty when the executable's path
// cannot be read (never a path relative to the current folder).
std::string GetConfigPath();

// Each value cut to 259 characters; a plain (unprotected) app_key is taken as it is; a
// protected one that cannot be unprotected gives an empty key. An empty configPath, a missing or
// unreadable file, section or key give empty values.
Credentials ReadCredentials(const std::string& configPath);
Credentials ReadCredentials(const std::string& configPath, FileSystem& fileSystem);

struct SaveResult {
    // The file was replaced (false: it was left as it was: empty path, unreadable or read-only file,
    // failed write).
    bool written = false;
    // The key given could not be protected (no usable user key), so app_key kept its stored value.
    bool keyNotProtected = false;
    explicit operator bool() const { return written; }
};

// Writes app_id, then app_key in its protected form, both in one save. app_id is written up to its
// first line break, in the process's character set. app_key is never written in the clear:
//  - an empty key is written empty, except that a protected value that cannot be unprotected (the
//    user key was lost, or the file is another account's) stays byte for byte, since the empty key
//    only stands for the key that could not be opened;
//  - a key that cannot be protected leaves the stored value as it was (keyNotProtected).
SaveResult WriteCredentials(const std::string& configPath, const Credentials& credentials);
SaveResult WriteCredentials(const std::string& configPath, const Credentials& credentials,
                            FileSystem& fileSystem);

} // namespace ovrano
