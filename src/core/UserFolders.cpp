/*
 * Looks up a user's folders in the environment first and the password database second, and judges
 * from the user and group databases whether a group is private to one user. Relative paths are
 * skipped, so a folder result is absolute or empty.
 */
#include "core/UserFolders.h"

#include <cstdlib>
#include <cstring>
#include <grp.h>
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
    // An unknown user gives 0 with found null, so both are tested; pw_dir points into buffer and
    // is copied on return.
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
    // Without this test an unknown home would give "/.config", a folder at the root.
    return home.empty() ? std::string() : home + underHome;
}

bool GroupHoldsOnly(unsigned group, unsigned user) {
    std::vector<char> userBuffer(16384);
    passwd userEntry{};
    passwd* owner = nullptr;
    if (::getpwuid_r(static_cast<uid_t>(user), &userEntry, userBuffer.data(), userBuffer.size(), &owner) !=
            0 ||
        owner == nullptr) {
        return false;
    }
    // An entry too large for this buffer fails with ERANGE, which gives false.
    std::vector<char> groupBuffer(65536);
    struct group groupEntry {};
    struct group* found = nullptr;
    if (::getgrgid_r(static_cast<gid_t>(group), &groupEntry, groupBuffer.data(), groupBuffer.size(),
                     &found) != 0 ||
        found == nullptr) {
        return false;
    }
    char** members = found->gr_mem;
    if (members == nullptr || members[0] == nullptr) {
        return owner->pw_gid == static_cast<gid_t>(group);
    }
    // The list ends in null, so members[1] is read only once members[0] exists.
    return std::strcmp(members[0], owner->pw_name) == 0 && members[1] == nullptr;
}

} // namespace ovrano
