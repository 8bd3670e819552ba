// The credentials that persist between runs in config.ini beside the executable: section AppInfo, key
// app_id in plain text, key app_key protected per user (KeyProtection.h). Every other byte of the
// file survives a save; a save replaces the file atomically. Nothing here reports a failure: what
// cannot be read is empty, and a write that fails is dropped.
#pragma once

#include <string>

struct Credentials {
    std::wstring appId;
    std::wstring appKey;
};

// Folder of the running executable followed by "config.ini".
std::string GetConfigPath();

// Each value cut to 259 characters; a plain app_key from an earlier version is taken as it is; a
// protected one that cannot be unprotected gives an empty key.
Credentials ReadCredentials(const std::string& configPath);

// Writes app_id, then app_key in its protected form (empty when the key is empty).
void WriteCredentials(const std::string& configPath, const Credentials& credentials);
