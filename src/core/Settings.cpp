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

// What app_key is saved as. A key that cannot be protected is never written in the clear; but where the
// file still holds that very key as a plain value, the value stays, so that a
// save without a usable user key does not wipe the key the user had.
std::string StoredKeyText(FileSystem& fileSystem, const IniFile& ini, const std::wstring& key) {
    if (key.empty()) {
        return {};
    }
    if (std::optional<std::string> sealed = ProtectKey(fileSystem, key)) {
        return std::move(*sealed);
    }
    std::string current = ini.GetValue(kSection, kAppKeyKey).value_or("");
    const bool samePlainKey = !IsProtectedKey(current) && CutToLimit(AnsiToWide(current)) == key;
    return samePlainKey ? current : std::string();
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

bool WriteCredentials(const std::string& configPath, const Credentials& credentials) {
    return WriteCredentials(configPath, credentials, DefaultFileSystem());
}

bool WriteCredentials(const std::string& configPath, const Credentials& credentials, FileSystem& fileSystem) {
    if (configPath.empty()) {
        return false;
    }
    std::optional<IniFile> ini = IniFile::Load(fileSystem, configPath);
    if (!ini) {
        return false;
    }
    const std::string storedKey = StoredKeyText(fileSystem, *ini, credentials.appKey);
    ini->SetValue(kSection, kAppIdKey, FirstLine(WideToAnsi(credentials.appId)));
    ini->SetValue(kSection, kAppKeyKey, storedKey);
    return ini->Save(fileSystem, configPath);
}

} // namespace ovrano
