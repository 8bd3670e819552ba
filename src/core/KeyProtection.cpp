#include "core/KeyProtection.h"

#include "core/SecretService.h"
#include "core/UserFolders.h"
#include "net/TextConv.h"
#include "platform/ReasonTexts.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <sodium.h>
#include <vector>

namespace ovrano {

namespace {

constexpr const char* kFolderName = "OvranoDemo";
constexpr const char* kKeyFileName = "user.key";

static_assert(kUserKeySize == crypto_secretbox_KEYBYTES);

void Wipe(std::string& text) {
    sodium_memzero(text.data(), text.size());
}

bool SodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::string GetDataFolder() {
    return XdgBaseFolder("XDG_DATA_HOME", "/.local/share");
}

std::string GetKeyFolder() {
    const std::string data = GetDataFolder();
    return data.empty() ? std::string() : data + "/" + kFolderName;
}

// Creates folder and its missing parents with mode 0700.
bool MakeFolders(FileSystem& fileSystem, const std::string& folder) {
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const FsStatus status = fileSystem.CreateFolder(folder.substr(0, slash), 0700);
        if (status != FsStatus::kOk && status != FsStatus::kExists) {
            return false;
        }
        if (slash == std::string::npos) {
            break;
        }
    }
    const FileFacts facts = fileSystem.Stat(folder);
    return facts.status == FsStatus::kOk && facts.folder;
}

enum class KeyFileState { kOk, kMissing, kUnusable };

// Only a regular file (not a link) of exactly the key's size is the key.
KeyFileState ReadUserKey(FileSystem& fileSystem, const std::string& path, UserKey& key) {
    FileContents contents = fileSystem.ReadFile(path, key.bytes.size(), AtLink::kRefuse);
    if (contents.status == FsStatus::kNotFound) {
        return KeyFileState::kMissing;
    }
    const bool whole = contents.status == FsStatus::kOk && contents.bytes.size() == key.bytes.size();
    if (whole) {
        std::copy(contents.bytes.begin(), contents.bytes.end(), key.bytes.begin());
    }
    sodium_memzero(contents.bytes.data(), contents.bytes.size());
    return whole ? KeyFileState::kOk : KeyFileState::kUnusable;
}

// Names of the key's temporary files start with this.
std::string TempPrefix() {
    return std::string(".") + kKeyFileName + ".";
}

// The key is written whole into a private temporary file, which then takes the key file's name unless
// that is taken: the key file appears complete or not at all, never under a second name, and an
// instance that loses the race to create it takes the winner's key instead of replacing it.
KeyFileState CreateUserKey(FileSystem& fileSystem, const std::string& folder, const std::string& path,
                           UserKey& key) {
    NewTempFile temp = fileSystem.CreateTempFile(folder, TempPrefix(), 0600);
    if (temp.status != FsStatus::kOk) {
        return KeyFileState::kUnusable;
    }
    randombytes_buf(key.bytes.data(), key.bytes.size());
    const std::string_view bytes(reinterpret_cast<const char*>(key.bytes.data()), key.bytes.size());
    const bool written = temp.file->Write(bytes) == FsStatus::kOk && temp.file->Sync() == FsStatus::kOk &&
                         temp.file->Close() == FsStatus::kOk;
    temp.file.reset();
    const FsStatus moved = written ? fileSystem.RenameNoReplace(temp.path, path) : FsStatus::kFailed;
    if (moved == FsStatus::kOk) {
        fileSystem.SyncFolder(folder);
        return KeyFileState::kOk;
    }
    fileSystem.Remove(temp.path);
    // Not found: an instance that read the key meanwhile took the temporary file for debris.
    if (moved == FsStatus::kExists || moved == FsStatus::kNotFound) {
        return ReadUserKey(fileSystem, path, key);
    }
    return KeyFileState::kUnusable;
}

// The key file's key; with `create`, a new key file where there is none.
bool GetFileKey(FileSystem& fileSystem, bool create, UserKey& key) {
    const std::string folder = GetKeyFolder();
    if (folder.empty()) {
        return false;
    }
    const std::string path = folder + "/" + kKeyFileName;
    KeyFileState state = ReadUserKey(fileSystem, path, key);
    if (state == KeyFileState::kMissing && create) {
        state = MakeFolders(fileSystem, folder) ? CreateUserKey(fileSystem, folder, path, key)
                                                : KeyFileState::kUnusable;
    }
    if (state != KeyFileState::kOk) {
        return false;
    }
    // Temporary files older than the key file are of creations that died or lost the race; one still
    // at work finds its file gone and takes this key.
    if (const FileFacts facts = fileSystem.Stat(path); facts.status == FsStatus::kOk) {
        RemoveStaleTempFiles(fileSystem, folder, TempPrefix(), facts.modified);
    }
    return true;
}

// The key that seals: where the Secret Service answers with an unlocked keyring, a key it holds. A key
// file found there moves into it (stored, read back, and only then removed: any failure keeps the
// file, whose key seals meanwhile). Elsewhere the key file, as without a Secret Service.
bool GetSealingKey(FileSystem& fileSystem, UserKey& key) {
    SecretServiceSession service(fileSystem);
    if (service.State() != SecretServiceState::kOpen) {
        return GetFileKey(fileSystem, true, key);
    }
    const std::string folder = GetKeyFolder();
    const std::string path = folder.empty() ? std::string() : folder + "/" + kKeyFileName;
    switch (path.empty() ? KeyFileState::kMissing : ReadUserKey(fileSystem, path, key)) {
    case KeyFileState::kOk:
        if (service.Store(key) && fileSystem.Remove(path) == FsStatus::kOk) {
            fileSystem.SyncFolder(folder);
        }
        return true;
    case KeyFileState::kUnusable:
        // Never replaced, not even by a key elsewhere: a copy of the right one may be put back
        // (CheckUserKey says so).
        return false;
    case KeyFileState::kMissing:
        break;
    }
    if (std::vector<UserKey> held = service.Keys(); !held.empty()) {
        key = held.front();
        return true;
    }
    randombytes_buf(key.bytes.data(), key.bytes.size());
    return service.Store(key) || GetFileKey(fileSystem, true, key);
}

// The keys that may open a stored value: the key file's, then (only when that one does not open it)
// those of the Secret Service.
template <typename Open> bool OpenWithAnyKey(FileSystem& fileSystem, const Open& open) {
    UserKey key;
    if (GetFileKey(fileSystem, false, key) && open(key)) {
        return true;
    }
    SecretServiceSession service(fileSystem);
    for (const UserKey& held : service.Keys()) {
        if (open(held)) {
            return true;
        }
    }
    return false;
}

std::string Octal(unsigned mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode & 07777);
    return text;
}

// Tightens path to mode when others may reach it and it is ours; a finding when it was or could not be.
void Tighten(FileSystem& fileSystem, const std::string& path, const FileFacts& facts, unsigned mode,
             const ReasonText& what, std::vector<Reason>& findings) {
    if ((facts.mode & 077) == 0) {
        return;
    }
    if (facts.ownedByUs && fileSystem.SetMode(path, mode) == FsStatus::kOk) {
        findings.push_back(Because(reasons::kModeTightened, {Because(what), Plain(path),
                                                             Plain(Octal(facts.mode)), Plain(Octal(mode))}));
        return;
    }
    findings.push_back(
        Because(reasons::kModeNotTightened,
                {Because(what), Plain(path), Plain(Octal(facts.mode)), Plain(Octal(mode).substr(1))}));
}

} // namespace

std::vector<Reason> CheckUserKey(FileSystem& fileSystem) {
    std::vector<Reason> findings;
    const std::string folder = GetKeyFolder();
    if (folder.empty()) {
        return findings;
    }
    const std::string path = folder + "/" + kKeyFileName;
    const FileFacts folderFacts = fileSystem.Stat(folder);
    if (folderFacts.status != FsStatus::kOk || !folderFacts.folder) {
        return findings;
    }
    Tighten(fileSystem, folder, folderFacts, 0700, reasons::kKeyFolder, findings);
    UserKey key;
    const KeyFileState state = ReadUserKey(fileSystem, path, key);
    if (state == KeyFileState::kMissing) {
        return findings;
    }
    const FileFacts facts = fileSystem.Stat(path);
    if (state == KeyFileState::kOk) {
        Tighten(fileSystem, path, facts, 0600, reasons::kKeyFile, findings);
        return findings;
    }
    const FileContents contents = fileSystem.ReadFile(path, crypto_secretbox_KEYBYTES + 1, AtLink::kRefuse);
    Reason wrong = Because(reasons::kKeyUnreadable);
    if (contents.status == FsStatus::kOk) {
        wrong = contents.bytes.empty()
                    ? Because(reasons::kKeyEmpty)
                    : Because(reasons::kKeyWrongSize, {Plain(std::to_string(contents.bytes.size())),
                                                       Plain(std::to_string(crypto_secretbox_KEYBYTES))});
    } else if (contents.status == FsStatus::kTooLarge) {
        wrong = Because(reasons::kKeyTooLong);
    }
    findings.push_back(Because(reasons::kKeyFileBroken, {Plain(path), std::move(wrong)}));
    return findings;
}

std::string GetUserKeyPath() {
    const std::string folder = GetKeyFolder();
    return folder.empty() ? std::string() : folder + "/" + kKeyFileName;
}

bool IsProtectedKey(std::string_view storedText) {
    return storedText.starts_with(kProtectedKeyPrefix);
}

std::optional<std::string> ProtectKey(FileSystem& fileSystem, const std::wstring& key) {
    UserKey userKey;
    if (!SodiumReady() || !GetSealingKey(fileSystem, userKey)) {
        return std::nullopt;
    }
    std::string plain = WideToCharset(key, "UTF-8");
    std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
    randombytes_buf(sealed.data(), crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(sealed.data() + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), sealed.data(),
                          userKey.bytes.data());
    Wipe(plain);

    std::string text(kProtectedKeyPrefix);
    const std::size_t prefixSize = text.size();
    text.resize(prefixSize + sodium_base64_ENCODED_LEN(sealed.size(), sodium_base64_VARIANT_ORIGINAL));
    sodium_bin2base64(text.data() + prefixSize, text.size() - prefixSize, sealed.data(), sealed.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1); // the terminator that sodium_bin2base64 writes
    return text;
}

std::optional<std::wstring> UnprotectKey(FileSystem& fileSystem, std::string_view storedText) {
    if (!IsProtectedKey(storedText) || !SodiumReady()) {
        return std::nullopt;
    }
    const std::string_view base64 = storedText.substr(kProtectedKeyPrefix.size());
    std::vector<unsigned char> sealed(base64.size() / 4 * 3 + 3);
    std::size_t sealedSize = 0;
    if (sodium_base642bin(sealed.data(), sealed.size(), base64.data(), base64.size(), nullptr, &sealedSize,
                          nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        sealedSize < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
        return std::nullopt;
    }
    std::string plain(sealedSize - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    const auto open = [&](const UserKey& userKey) {
        return crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                          sealed.data() + crypto_secretbox_NONCEBYTES,
                                          sealedSize - crypto_secretbox_NONCEBYTES, sealed.data(),
                                          userKey.bytes.data()) == 0;
    };
    if (!OpenWithAnyKey(fileSystem, open)) {
        return std::nullopt;
    }
    std::wstring key = CharsetToWide(plain, "UTF-8");
    Wipe(plain);
    return key;
}

} // namespace ovrano
