#include "net/ProcessInfo.h"

#include "platform/FileSystem.h"

#include <filesystem>

namespace ovrano {

std::string GetApplicationName() {
    return std::filesystem::path(ExecutablePath(DefaultFileSystem())).stem().string();
}

} // namespace ovrano
