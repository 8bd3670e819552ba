// A fresh folder of its own under the system's temporary directory ($TMPDIR, else /tmp), removed with
// everything in it when the object goes. The constructor throws std::runtime_error when no folder can
// be made; removal failures are ignored.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ovrano {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // Writes `bytes` to a file of that name in the folder and returns its path; throws
    // std::runtime_error when the file cannot be written.
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;

private:
    std::filesystem::path m_path;
};

} // namespace ovrano
