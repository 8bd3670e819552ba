/*
 * Releases TurboJPEG's buffers and handles through its own functions, and allocates output buffers
 * for its encoders.
 */
#include "payload/image/JpegBytes.h"

#include <cstdint>
#include <turbojpeg.h>

namespace ovrano {

void TjFreeDeleter::operator()(unsigned char* p) const {
    tjFree(p);
}

void TjDestroyer::operator()(void* handle) const {
    tjDestroy(handle);
}

JpegBytes AllocateJpegOutput(int width, int height, int subsamp) {
    const unsigned long capacity = tjBufSize(width, height, subsamp);
    // tjBufSize reports bad arguments as -1; the upper bound keeps the cast to tjAlloc's int from
    // overflowing.
    if (capacity == static_cast<unsigned long>(-1) || capacity > static_cast<unsigned long>(INT32_MAX)) {
        return {};
    }
    JpegBytes out;
    out.data.reset(tjAlloc(static_cast<int>(capacity)));
    out.size = out.data ? capacity : 0;
    return out;
}

} // namespace ovrano
