#include "core/Settings.h"

#include "core/IniFile.h"
#include "core/KeyProtection.h"
#include "net/ProcessInfo.h"
#include "net/TextConv.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace ovrano {

namespace {

constexpr const char* kSection = "AppInfo";
constexpr const char* kAppIdKey = "app_id";
constexpr const char* kAppKeyKey = "app_key";

// Values are read and kept up to this many characters, as a 260-character buffer with its terminator.
constexpr std::size_t kMaxValueLength = 259;

std::wstring CutToLimit(std::wstring text) {
    if (text.size() > kMaxValueLength) {
        text.resize(kMaxValueLength);
    }
    return text;
}

std::string FirstLine(std::string text) {
    text.resize(std::min(text.size(), text.find_first_of("\r\n")));
    return text;
}

// What app_key is saved as. A stored value that could not be opened showed as an empty key and stays as
// it is until a key is typed. A key that cannot be protected is never written in the clear: the stored
// value stays as it was, and `notProtected` says so.
std::string StoredKeyText(FileSystem& fileSystem, const IniFile& ini, const std::wstring& key,
                          bool& notProtected) {
    std::string current = ini.GetValue(kSection, kAppKeyKey).value_or("");
    if (key.empty()) {
        const bool unopened = IsProtectedKey(current) && !UnprotectKey(fileSystem, current);
        return unopened ? current : std::string();
    }
    if (std::optional<std::string> sealed = ProtectKey(fileSystem, key)) {
        return std::move(*sealed);
    }
    notProtected = true;
    return current;
}

} // namespace

std::string GetConfigPath() {
    const std::string executable = GetExecutablePath();
    if (executable.empty()) {
        return {};
    }
    return executable.substr(0, executable.rfind('/') + 1) + "config.ini";
}

Credentials ReadCredentials(const std::string& configPath) {
    return ReadCredentials(configPath, DefaultFileSystem());
}

Credentials ReadCredentials(const std::string& configPath, FileSystem& fileSystem) {
    if (configPath.empty()) {
        return {};
    }
    const std::optional<IniFile> ini = IniFile::Load(fileSystem, configPath);
    if (!ini) {
        return {};
    }
    Credentials credentials;
    credentials.appId = CutToLimit(AnsiToWide(ini->GetValue(kSection, kAppIdKey).value_or("")));
    const std::string storedKey = ini->GetValue(kSection, kAppKeyKey).value_or("");
    if (IsProtectedKey(storedKey)) {
        credentials.appKey = CutToLimit(UnprotectKey(fileSystem, storedKey).value_or(L""));
    } else {
        credentials.appKey = CutToLimit(AnsiToWide(storedKey));
    }
    return credentials;
}

SaveResult WriteCredentials(const std::string& configPath, const Credentials& credentials) {
    return WriteCredentials(configPath, credentials, DefaultFileSystem());
}

SaveResult WriteCredentials(const std::string& configPath, const Credentials& credentials,
                            FileSystem& fileSystem) {
    SaveResult result;
    if (configPath.empty()) {
        return result;
    }
    std::optional<IniFile> ini = IniFile::Load(fileSystem, configPath);
    if (!ini) {
        return result;
    }
    const std::string storedKey =
        StoredKeyText(fileSystem, *ini, credentials.appKey, result.keyNotProtected);
    ini->SetValue(kSection, kAppIdKey, FirstLine(WideToAnsi(credentials.appId)));
    ini->SetValue(kSection, kAppKeyKey, storedKey);
    result.written = ini->Save(fileSystem, configPath);
    return result;
}

} // namespace ovrano
