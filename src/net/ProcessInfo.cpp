#include "net/ProcessInfo.h"

#include <filesystem>
#include <unistd.h>
#include <vector>

namespace ovrano {

std::string GetExecutablePath() {
    // readlink does not say whether it truncated: grow until the link fits with room to spare.
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            return {};
        }
        if (static_cast<size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<size_t>(length));
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string GetApplicationName() {
    return std::filesystem::path(GetExecutablePath()).stem().string();
}

} // namespace ovrano
