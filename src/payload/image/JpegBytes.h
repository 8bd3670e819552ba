// JPEG bytes in TurboJPEG's own allocation, handed on without a copy.
#pragma once

#include <cstddef>
#include <memory>

namespace ovrano {

struct TjFreeDeleter {
    void operator()(unsigned char* p) const;
};

// Empty (null data) when an encoder failed.
struct JpegBytes {
    std::unique_ptr<unsigned char, TjFreeDeleter> data;
    std::size_t size = 0;
};

} // namespace ovrano
