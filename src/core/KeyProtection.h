// Per-user protection of the application key before it goes into config.ini.
//
// The key is sealed with libsodium's crypto_secretbox under a random 32-byte key of the user's own (the
// user key). The user key lives in the desktop's Secret Service where one answers with an unlocked
// keyring (SecretService.h), else in $XDG_DATA_HOME/OvranoDemo/user.key (~/.local/share/OvranoDemo/
// user.key when XDG_DATA_HOME is unset or not absolute), a file of mode 0600 in a folder of mode 0700.
// A key file found where the Secret Service answers moves into it when a key is next protected: stored,
// read back, and only then removed, so that a key that opens stored values is never lost on the way.
// Every user key of ours that the Secret Service holds in an unlocked keyring opens stored values, as
// the key file's does; where the Secret Service does not answer, or its keyring is locked, only the file.
//
// The protected form is one line: kProtectedKeyPrefix followed by Base64 (standard alphabet, padded)
// of the nonce and the sealed UTF-8 text of the key. Another user's, another computer's or a damaged
// value cannot be unprotected.
//
// The key file is made under a temporary name and moved to its own, so that the key never has two
// names; temporary files of a creation cut short are removed whenever the key is read or made.
//
// The user key file is reached through the FileSystem that the caller passes. Nothing here prints,
// logs or stores the key in the clear; plaintext buffers are wiped.
#pragma once

#include "platform/FileSystem.h"
#include "platform/Reason.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovrano {

inline constexpr std::string_view kProtectedKeyPrefix = "ovrano-sbx1:";

// Path of the user key file; empty when neither XDG_DATA_HOME nor a home folder is known.
std::string GetUserKeyPath();

// Whether storedText is in the protected form (starts with kProtectedKeyPrefix); any other text is
// a plain key, stored without protection.
bool IsProtectedKey(std::string_view storedText);

// The protected form of key. Makes a user key when there is none yet: in the Secret Service where it
// answers and takes it, else in the key file (and its folders). nullopt when the user key can neither
// be read nor made: an existing user key file that is not a regular file of exactly 32 bytes is never
// replaced, wherever a Secret Service answers.
std::optional<std::string> ProtectKey(FileSystem& fileSystem, const std::wstring& key);

// The key sealed in storedText. nullopt when storedText is not in the protected form, is damaged, or
// was made with another user key, and when no user key that opens it can be read (none is created
// here, and no key file moves).
std::optional<std::wstring> UnprotectKey(FileSystem& fileSystem, std::string_view storedText);

// What is wrong with the user key file and its folder, one sentence each for the user with what to do
// about it, for the front ends to word in the user's language; empty when all is well or when there is no key
// file yet. A folder or key file of the user's own that others may reach is first tightened to 0700 / 0600,
// which is said too; one of another user is only reported. A key file that is empty or cut short is reported
// with how to recover, never removed or replaced: a copy of the right one may still be put back for the
// stored keys.
std::vector<Reason> CheckUserKey(FileSystem& fileSystem);

} // namespace ovrano
