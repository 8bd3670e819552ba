// Reading a picture file, whole or a piece at a time, through the platform file system.
#pragma once

#include "platform/FileSystem.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovrano {

// Reads a whole regular file; nullopt when it cannot be opened or read, is no regular file (a folder,
// a FIFO, a device), or is larger than kMaxFileBytes (Limits.h).
std::optional<std::vector<std::uint8_t>> ReadFileBytes(const std::string& path);

// The same file open for reading a piece at a time; null where ReadFileBytes gives nullopt.
std::unique_ptr<ReadableFile> OpenPictureFile(const std::string& path);

} // namespace ovrano
