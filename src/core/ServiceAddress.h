// The face service's base address: one value ending in "/", taken from the environment variable
// OVRANO_SERVICE_URL, else from key base_url of section [Service] in config.ini (read, never
// written; the file that Settings.h reads), else the build's default, the local reference service. An empty
// variable or value counts as missing. The file is reached only through the FileSystem that the caller
// passes.
#pragma once

#include "platform/FileSystem.h"

#include <string>

namespace ovrano {

inline constexpr const wchar_t* kDefaultServiceUrl = L"http://127.0.0.1:8470/";

// The settings file at configPath read through `fileSystem`; an empty configPath skips the file.
std::wstring GetServiceBaseUrl(FileSystem& fileSystem, const std::string& configPath);

// The same with the settings file that Settings.h reads for the running executable, found and read
// through `fileSystem`.
std::wstring GetServiceBaseUrl(FileSystem& fileSystem);

} // namespace ovrano
