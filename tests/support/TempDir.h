// A fresh folder of its own under the system's temporary directory ($TMPDIR, else /tmp), removed with
// everything in it when the object goes. The constructor throws std::runtime_error when no folder can
// be made; removal failures are ignored.
#pragma once

#include <filesystem>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};
