#include "ServiceAddress.h"

#include "IniFile.h"
#include "Settings.h"
#include "TextConv.h"

#include <cstdlib>

std::wstring GetServiceBaseUrl() {
    return GetServiceBaseUrl(GetConfigPath());
}

std::wstring GetServiceBaseUrl(const std::string& configPath) {
    std::wstring url;
    if (const char* fromEnvironment = std::getenv("OVRANO_SERVICE_URL"); fromEnvironment != nullptr) {
        url = AnsiToWide(fromEnvironment);
    }
    if (url.empty() && !configPath.empty()) {
        if (const std::optional<IniFile> ini = IniFile::Load(DefaultFileSystem(), configPath)) {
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
