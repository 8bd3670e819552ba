// What the fuzz targets share: a check of a property that must hold, and a folder of the process's own.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdlib.h>
#include <string>
#include <system_error>
#include <unistd.h>

// Names the property and aborts, so that libFuzzer keeps the input as a crash.
#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::fprintf(stderr, "%s:%d: property does not hold: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (false)

namespace ovrano::fuzz {

// A fresh folder, removed when the process ends normally. In /dev/shm where it can be, so that the
// files a target writes for every input cost no disk round trip; else in $TMPDIR or /tmp.
inline const std::string& ScratchFolder() {
    struct Folder {
        Folder() {
            const char* temp = std::getenv("TMPDIR");
            const std::string base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm"
                                     : temp && *temp                 ? temp
                                                                     : "/tmp";
            path = base + "/ovrano-fuzz-XXXXXX";
            FUZZ_CHECK(::mkdtemp(path.data()) != nullptr);
        }
        ~Folder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
        Folder(const Folder&) = delete;
        Folder& operator=(const Folder&) = delete;
        std::string path;
    };
    static const Folder folder;
    return folder.path;
}

} // namespace ovrano::fuzz
