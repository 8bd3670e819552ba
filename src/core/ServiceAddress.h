// The face service's base address: one value ending in "/", taken from the environment variable
// OVRANO_SERVICE_URL, else from key base_url of section [Service] in config.ini beside the
// executable (read, never written), else the build's default, the local reference service.
#pragma once

#include <string>

inline constexpr const wchar_t* kDefaultServiceUrl = L"http://127.0.0.1:8470/";

std::wstring GetServiceBaseUrl();
