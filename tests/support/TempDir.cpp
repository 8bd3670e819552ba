/*
 * Makes a uniquely named folder with mkdtemp, writes test files into it on request and deletes the
 * whole tree in the destructor.
 */
#include "support/TempDir.h"

#include <fstream>
#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <system_error>

namespace ovrano {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ovrano-test-XXXXXX").string();
    // mkdtemp replaces the six X in place, so afterwards `pattern` holds the real name.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder from " + pattern);
    }
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The overload with an error code reports failure without throwing, which a destructor must
    // not do.
    std::filesystem::remove_all(m_path, ignored);
}

std::string TempDir::Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    const std::filesystem::path path = m_path / name;
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open shows here too, since writing to an unopened stream leaves it failed.
    if (!file) {
        throw std::runtime_error("cannot write " + path.string());
    }
    return path.string();
}

} // namespace ovrano
