#include "Settings.h"

#include "IniFile.h"
#include "KeyProtection.h"
#include "ProcessInfo.h"
#include "TextConv.h"

#include <algorithm>
#include <optional>

namespace {

constexpr const char* kSection = "AppInfo";
constexpr const char* kAppIdKey = "app_id";
constexpr const char* kAppKeyKey = "app_key";

// The program always read values through a buffer of 260 characters.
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
        credentials.appKey = CutToLimit(UnprotectKey(storedKey).value_or(L""));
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
    std::string storedKey;
    if (!credentials.appKey.empty()) {
        storedKey = ProtectKey(credentials.appKey).value_or("");
    }
    ini->SetValue(kSection, kAppIdKey, FirstLine(WideToAnsi(credentials.appId)));
    ini->SetValue(kSection, kAppKeyKey, storedKey);
    return ini->Save(fileSystem, configPath);
}
