// The face service's base address: one value ending in "/", taken from the environment variable
// OVRANO_SERVICE_URL, else from key base_url of section [Service] in config.ini beside the
// executable (read, never written), else the build's default, the local reference service. An empty
// variable or value counts as missing.
#pragma once

#include "platform/FileSystem.h"

#include <string>

namespace ovrano {

inline constexpr const wchar_t* kDefaultServiceUrl = L"http://127.0.0.1:8470/";

// The settings file read through `fileSystem`; an empty configPath skips the file.
std::wstring GetServiceBaseUrl(FileSystem& fileSystem, const std::string& configPath);

// The same through the process's own file system, with config.ini beside the executable, or the
// settings file named.
std::wstring GetServiceBaseUrl();
std::wstring GetServiceBaseUrl(const std::string& configPath);

} // namespace ovrano
