/*
 * Tries the sources of the service address in order, each only while the text is still empty, then
 * makes sure that it ends in a slash.
 */
#include "core/ServiceAddress.h"

#include "core/IniFile.h"
#include "core/Settings.h"
#include "net/TextConv.h"

#include <cstdlib>

namespace ovrano {

std::wstring GetServiceBaseUrl(FileSystem& fileSystem) {
    return GetServiceBaseUrl(fileSystem, ConfigFileToRead(fileSystem, LocateConfig(fileSystem)));
}

std::wstring GetServiceBaseUrl(FileSystem& fileSystem, const std::string& configPath) {
    std::wstring url;
    if (const char* fromEnvironment = std::getenv("OVRANO_SERVICE_URL"); fromEnvironment != nullptr) {
        url = AnsiToWide(fromEnvironment);
    }
    if (url.empty() && !configPath.empty()) {
        if (const std::optional<IniFile> ini = IniFile::Load(fileSystem, configPath)) {
            url = AnsiToWide(ini->GetValue("Service", "base_url").value_or(""));
        }
    }
    if (url.empty()) {
        url = kDefaultServiceUrl;
    }
    if (url.back() != L'/') {
        url += L'/';
    }
    return url;
}

} // namespace ovrano
