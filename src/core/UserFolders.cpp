#include "core/UserFolders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace ovrano {
namespace {

bool IsAbsolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

} // namespace

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); IsAbsolute(home)) {
        return home;
    }
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        IsAbsolute(found->pw_dir)) {
        return found->pw_dir;
    }
    return {};
}

std::string XdgBaseFolder(const char* variable, const char* underHome) {
    if (const char* folder = std::getenv(variable); IsAbsolute(folder)) {
        return folder;
    }
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : home + underHome;
}

} // namespace ovrano
