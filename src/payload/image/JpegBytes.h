// JPEG bytes in TurboJPEG's own allocation, handed on without a copy, and the owner of a TurboJPEG
// handle.
#pragma once

#include <cstddef>
#include <memory>

namespace ovrano {

struct TjFreeDeleter {
    void operator()(unsigned char* p) const;
};

struct TjDestroyer {
    void operator()(void* handle) const;
};
// A TurboJPEG compression or decompression handle; null when it could not be made.
using TjHandle = std::unique_ptr<void, TjDestroyer>;

// Empty (null data) when an encoder failed.
struct JpegBytes {
    std::unique_ptr<unsigned char, TjFreeDeleter> data;
    std::size_t size = 0;
};

// An output buffer of the worst-case size of a frame's encoding (TJSAMP_* subsampling), so that no
// encoder grows it by copying; pages that the encoder does not write are never touched. Empty when
// it cannot be had.
JpegBytes AllocateJpegOutput(int width, int height, int subsamp);

} // namespace ovrano
