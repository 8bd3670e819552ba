#include "core/Settings.h"

#include "core/IniFile.h"
#include "core/KeyProtection.h"
#include "core/UserFolders.h"
#include "net/TextConv.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

namespace ovrano {

namespace {

constexpr const char* kSection = "AppInfo";
constexpr const char* kAppIdKey = "app_id";
constexpr const char* kAppKeyKey = "app_key";
constexpr const char* kChooserSection = "Chooser";
constexpr const char* kFolderKey = "folder";
constexpr const char* kFileName = "config.ini";
constexpr const char* kFolderName = "OvranoDemo";
// The XDG base directory rules make the folders below the configuration home private.
constexpr unsigned kFolderMode = 0700;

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

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, std::max<std::size_t>(slash, 1));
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

void SetCredentials(FileSystem& fileSystem, IniFile& ini, const Credentials& credentials,
                    SaveResult& result) {
    const std::string storedKey = StoredKeyText(fileSystem, ini, credentials.appKey, result.keyNotProtected);
    ini.SetValue(kSection, kAppIdKey, FirstLine(WideToAnsi(credentials.appId)));
    ini.SetValue(kSection, kAppKeyKey, storedKey);
}

// Why a file could not be loaded or replaced: the file system's word on the file and its folder.
FsStatus WhySaveFailed(FileSystem& fileSystem, const std::string& path) {
    const FileFacts file = fileSystem.Stat(path);
    if (file.status == FsStatus::kOk) {
        return file.writable ? FsStatus::kFailed : FsStatus::kAccessDenied;
    }
    const FileFacts folder = fileSystem.Stat(FolderOf(path));
    if (folder.status != FsStatus::kOk) {
        return folder.status;
    }
    if (!folder.folder) {
        return FsStatus::kNotFound;
    }
    return folder.writable ? FsStatus::kFailed : FsStatus::kAccessDenied;
}

// Makes the missing folders of path's folder, from the outermost missing one down.
void MakeFolders(FileSystem& fileSystem, const std::string& path) {
    std::vector<std::string> missing;
    for (std::string folder = FolderOf(path); folder.size() > 1; folder = FolderOf(folder)) {
        if (fileSystem.Stat(folder).status != FsStatus::kNotFound) {
            break;
        }
        missing.push_back(folder);
    }
    for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
        if (const FsStatus status = fileSystem.CreateFolder(*folder, kFolderMode);
            status != FsStatus::kOk && status != FsStatus::kExists) {
            return;
        }
    }
}

SaveResult Failed(FsStatus why) {
    SaveResult result;
    result.failure = why;
    return result;
}

} // namespace

ConfigLocation LocateConfig(FileSystem& fileSystem, const std::string& executablePath,
                            const std::string& configHome) {
    const std::string userFile =
        configHome.empty() ? std::string() : configHome + "/" + kFolderName + "/" + kFileName;
    if (executablePath.empty()) {
        return {userFile, {}};
    }
    const std::string executableFolder = FolderOf(executablePath);
    const std::string besideExecutable = executableFolder + (executableFolder == "/" ? "" : "/") + kFileName;
    // The system's own folders stay read-only at run time even for root (an installed program).
    const bool systemFolder = executableFolder == "/usr" || executableFolder.starts_with("/usr/") ||
                              executableFolder == "/bin" || executableFolder == "/sbin";
    const FileFacts folder = fileSystem.Stat(executableFolder);
    if (userFile.empty() || (!systemFolder && folder.status == FsStatus::kOk && folder.writable)) {
        return {besideExecutable, {}};
    }
    return {userFile, besideExecutable};
}

ConfigLocation LocateConfig(FileSystem& fileSystem) {
    return LocateConfig(fileSystem, ExecutablePath(fileSystem), GetConfigHome());
}

std::string GetConfigHome() {
    return XdgBaseFolder("XDG_CONFIG_HOME", "/.config");
}

std::string ConfigFileToRead(FileSystem& fileSystem, const ConfigLocation& location) {
    if (location.defaults.empty() || fileSystem.Stat(location.path).status != FsStatus::kNotFound) {
        return location.path;
    }
    return location.defaults;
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

StoredSettings ReadSettings(const ConfigLocation& location, FileSystem& fileSystem) {
    const std::string file = ConfigFileToRead(fileSystem, location);
    StoredSettings settings;
    settings.credentials = ReadCredentials(file, fileSystem);
    if (!file.empty()) {
        if (const std::optional<IniFile> ini = IniFile::Load(fileSystem, file)) {
            settings.pictureFolder = ini->GetValue(kChooserSection, kFolderKey).value_or("");
        }
    }
    return settings;
}

SaveResult WriteCredentials(const std::string& configPath, const Credentials& credentials,
                            FileSystem& fileSystem) {
    return WriteSettings({configPath, {}}, {credentials, {}}, fileSystem);
}

SaveResult WriteSettings(const ConfigLocation& location, const StoredSettings& settings,
                         FileSystem& fileSystem) {
    if (location.path.empty()) {
        return Failed(FsStatus::kFailed);
    }
    std::optional<IniFile> ini = IniFile::Load(fileSystem, location.path);
    if (!ini) {
        // Whatever kept the file from being read, as the read reports it.
        const FsStatus why =
            fileSystem.ReadFile(location.path, IniFile::kMaxFileSize, AtLink::kFollow).status;
        return Failed(why == FsStatus::kOk ? FsStatus::kFailed : why);
    }
    const bool isNew = fileSystem.Stat(location.path).status == FsStatus::kNotFound;
    if (isNew && !location.defaults.empty()) {
        ini = IniFile::Load(fileSystem, location.defaults).value_or(IniFile());
    }
    SaveResult result;
    SetCredentials(fileSystem, *ini, settings.credentials, result);
    if (!settings.pictureFolder.empty()) {
        ini->SetValue(kChooserSection, kFolderKey, settings.pictureFolder);
    }
    if (isNew) {
        MakeFolders(fileSystem, location.path);
    }
    result.written = ini->Save(fileSystem, location.path);
    if (!result.written) {
        result.failure = WhySaveFailed(fileSystem, location.path);
    }
    return result;
}

} // namespace ovrano
