/*
 * Cuts folders and the last extension off the path from ExecutablePath.
 */
#include "net/ProcessInfo.h"

#include <filesystem>

namespace ovrano {

std::string GetApplicationName(FileSystem& fileSystem) {
    return std::filesystem::path(ExecutablePath(fileSystem)).stem().string();
}

} // namespace ovrano
