// The JPEG writer with the payload's settings, over TurboJPEG; see JpegWriter.h.
#include "payload/image/JpegWriter.h"

#include "payload/image/JpegBands.h"
#include "payload/image/Limits.h"
#include "payload/image/TurnedJpeg.h"

#include <turbojpeg.h>

namespace ovrano {

namespace {

constexpr int kEncodeFlags = TJFLAG_ACCURATEDCT;

// Runs one TurboJPEG compression into a buffer of the worst-case size, handing it over and taking it back
// around the call as TurboJPEG's API wants; empty when the compression fails.
template <typename Compress> JpegBytes CompressInto(int width, int height, int subsamp, Compress compress) {
    JpegBytes out = AllocateJpegOutput(width, height, subsamp);
    if (!out.data) {
        return {};
    }
    // TurboJPEG may reallocate the buffer and change the pointer, so `out` must not own the old
    // one during the call, or it could be freed twice.
    unsigned char* buffer = out.data.release();
    // Goes in as the buffer's capacity and comes back as the number of bytes written.
    unsigned long size = out.size;
    const int result = compress(&buffer, &size);
    // Ownership returns before the result is checked, so a failed compression frees the buffer
    // too.
    out.data.reset(buffer);
    if (result != 0) {
        return {};
    }
    out.size = size;
    return out;
}

} // namespace

JpegBytes CompressRows(void* compressor, const std::uint8_t* pixels, int width, int rows, int pitch,
                       int pixelFormat, int flags) {
    // The subsampling that sizes the buffer must match the one given to tjCompress2, since the
    // worst-case size depends on it.
    return CompressInto(width, rows, TJSAMP_420, [&](unsigned char** buffer, unsigned long* size) {
        return tjCompress2(compressor, pixels, width, pitch, rows, pixelFormat, buffer, size, TJSAMP_420,
                           kJpegQuality, kEncodeFlags | flags);
    });
}

JpegBytes CompressPlaneRows(void* compressor, const std::array<std::uint8_t*, 3>& planes,
                            const std::array<std::size_t, 3>& strides, int width, int rows, int subsamp) {
    // TurboJPEG takes pointers to const samples, and an array of non-const pointers does not
    // convert to that.
    std::array<const unsigned char*, 3> sources{planes[0], planes[1], planes[2]};
    const std::array<int, 3> widths{static_cast<int>(strides[0]), static_cast<int>(strides[1]),
                                    static_cast<int>(strides[2])};
    return CompressInto(width, rows, subsamp, [&](unsigned char** buffer, unsigned long* size) {
        return tjCompressFromYUVPlanes(compressor, sources.data(), width, widths.data(), rows, subsamp,
                                       buffer, size, kJpegQuality, kEncodeFlags);
    });
}

namespace {

// Rows top to bottom, `pitch` bytes apart (0: packed).
JpegBytes CompressPacked(const std::uint8_t* pixels, int width, int height, int pitch, int pixelFormat) {
    // The real row size is needed to find where a band begins: a packed RGB row of width 100 takes
    // 300 bytes, so a band with top 16 starts 4800 bytes in.
    const std::size_t rowBytes = pitch != 0 ? static_cast<std::size_t>(pitch)
                                            : static_cast<std::size_t>(width) * tjPixelSize[pixelFormat];
    // The MCU size has to be that of the subsampling in CompressRows: 16 x 16 pixels for 4:2:0.
    return EncodeInBands(width, height, tjMCUWidth[TJSAMP_420], tjMCUHeight[TJSAMP_420],
                         [&](void* compressor, int top, int rows) {
                             return CompressRows(compressor,
                                                 pixels + static_cast<std::size_t>(top) * rowBytes, width,
                                                 rows, static_cast<int>(rowBytes), pixelFormat, 0);
                         });
}

} // namespace

JpegBytes EncodeRgbAsJpeg(const RgbImage& image) {
    // The pixel count must match exactly, as the compressor gets only a pointer and would read
    // past a shorter buffer.
    if (!FitsImageLimits(image.width, image.height) ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 3) {
        return {};
    }
    return CompressPacked(image.pixels.data(), image.width, image.height, 0, TJPF_RGB);
}

JpegBytes EncodeRgbRowsAsJpeg(const std::uint8_t* rows, int width, int height, std::size_t pitch) {
    // A negative side converts to a huge unsigned value and is refused, and a pitch of 0 fails
    // because width is at least 1 by then. The buffer's length is unknown here, so the caller must
    // make sure it holds all the rows.
    if (!FitsImageLimits(width, height) || pitch < static_cast<std::size_t>(width) * 3) {
        return {};
    }
    return CompressPacked(rows, width, height, static_cast<int>(pitch), TJPF_RGB);
}

JpegBytes EncodeRgbAsJpeg(const RgbImage& image, Orientation orientation) {
    return orientation == Orientation::Upright ? EncodeRgbAsJpeg(image) : EncodeTurnedRgb(image, orientation);
}

} // namespace ovrano
