// Reading a picture file whole, through the platform file system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ovrano {

// Reads a whole regular file; nullopt when it cannot be opened or read, is no regular file (a folder,
// a FIFO, a device), or is larger than kMaxFileBytes (Limits.h).
std::optional<std::vector<std::uint8_t>> ReadFileBytes(const std::string& path);

} // namespace ovrano
