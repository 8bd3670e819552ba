#include "core/Settings.h"

#include "core/IniFile.h"
#include "core/KeyProtection.h"
#include "core/UserFolders.h"
#include "net/TextConv.h"
#include "platform/ReasonTexts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <unistd.h>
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

// Makes the missing folders of path's folder, from the outermost missing one down: kOk, or the status
// of the folder that could not be made.
FsStatus MakeFolders(FileSystem& fileSystem, const std::string& path) {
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
            return status;
        }
    }
    return FsStatus::kOk;
}

std::string Octal(unsigned mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode & 07777);
    return text;
}

// Why someone other than the user (or root) could have written what `facts` describe; empty when
// nobody could.
Reason OthersMayWrite(const FileFacts& facts, const Reason& what) {
    if (!facts.ownedByUs && !facts.ownedByRoot) {
        return Because(reasons::kBelongsToOther, {what});
    }
    if ((facts.mode & 002) != 0) {
        return Because(reasons::kWritableByAll, {what, Plain(Octal(facts.mode))});
    }
    const unsigned owner = facts.ownedByUs ? static_cast<unsigned>(::geteuid()) : 0;
    if ((facts.mode & 020) != 0 && !GroupHoldsOnly(facts.group, owner)) {
        return Because(reasons::kWritableByGroup, {what, Plain(Octal(facts.mode))});
    }
    return {};
}

// Why the config.ini beside the executable cannot be trusted; empty when it can (or does not exist in a
// folder that nobody else may write).
Reason WhyUntrusted(FileSystem& fileSystem, const std::string& folder, const std::string& file) {
    if (const FileFacts facts = fileSystem.Stat(folder); facts.status == FsStatus::kOk) {
        if (Reason why = OthersMayWrite(facts, Because(reasons::kItsFolder, {Plain(folder)})); !why.Empty()) {
            return why;
        }
    }
    if (const FileFacts facts = fileSystem.Stat(file); facts.status == FsStatus::kOk) {
        return OthersMayWrite(facts, Because(reasons::kIt));
    }
    return {};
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
        return {userFile, {}, {}, {}};
    }
    const std::string executableFolder = FolderOf(executablePath);
    const std::string besideExecutable = executableFolder + (executableFolder == "/" ? "" : "/") + kFileName;
    if (Reason why = WhyUntrusted(fileSystem, executableFolder, besideExecutable); !why.Empty()) {
        Reason instead = userFile.empty() ? Because(reasons::kNoOtherPlace)
                                          : Because(reasons::kSettingsIn, {Plain(userFile)});
        return {
            userFile,
            {},
            {},
            Because(reasons::kConfigNotUsed, {Plain(besideExecutable), std::move(why), std::move(instead)})};
    }
    // The system's own folders stay read-only at run time even for root (an installed program).
    const bool systemFolder = executableFolder == "/usr" || executableFolder.starts_with("/usr/") ||
                              executableFolder == "/bin" || executableFolder == "/sbin";
    const FileFacts folder = fileSystem.Stat(executableFolder);
    if (userFile.empty() || (!systemFolder && folder.status == FsStatus::kOk && folder.writable)) {
        return {besideExecutable, {}, userFile, {}};
    }
    return {userFile, besideExecutable, {}, {}};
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
    result.failure = isNew ? MakeFolders(fileSystem, location.path) : FsStatus::kOk;
    if (result.failure == FsStatus::kOk) {
        result.failure = ini->Save(fileSystem, location.path);
    }
    result.written = result.failure == FsStatus::kOk;
    // A folder that takes no new file would leave only a rewrite where the file lies, which a crash or a
    // full disk tears: the user's own file takes the settings instead. A file that the user may not
    // write stays as it is.
    const bool folderClosed =
        result.failure == FsStatus::kAccessDenied && (isNew || fileSystem.Stat(location.path).writable);
    if (!folderClosed || location.fallback.empty()) {
        return result;
    }
    SaveResult moved = WriteSettings({location.fallback, location.path, {}, {}}, settings, fileSystem);
    moved.keyNotProtected = moved.keyNotProtected || result.keyNotProtected;
    Reason reason =
        Because(reasons::kCannotSaveSafely, {Plain(location.path), Plain(FolderOf(location.path))});
    if (moved.written) {
        moved.savedTo = location.fallback;
        moved.notice = Because(reasons::kSavedInstead, {std::move(reason), Plain(location.fallback)});
    } else {
        moved.notice = Because(reasons::kNotWrittenEither, {std::move(reason), Plain(location.fallback)});
    }
    return moved;
}

} // namespace ovrano
