// TIFF decoding through libtiff's RGBA interface, which converts every photometric interpretation,
// bit depth and compression that libtiff knows into 8-bit RGBA. The file is read from memory; the
// first page is decoded in bands of whole strips or tiles, so that the RGBA buffer stays a band's.
#include "payload/image/Codecs.h"
#include "payload/image/Limits.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <new>
#include <tiffio.h>
#include <vector>

namespace ovrano {

namespace {

// libtiff's own buffers (a strip, a tile) at most as large as a file may be: a damaged header that
// declares more is refused before libtiff allocates it.
constexpr tmsize_t kMaxTiffAllocation = static_cast<tmsize_t>(kMaxFileBytes);
constexpr std::uint32_t kBandRows = 256;

struct MemoryInput {
    const std::uint8_t* data;
    toff_t size;
    toff_t offset = 0;
};

tmsize_t ReadMemory(thandle_t handle, void* out, tmsize_t count) {
    auto* input = static_cast<MemoryInput*>(handle);
    if (count <= 0 || input->offset >= input->size) {
        return 0;
    }
    const auto take =
        static_cast<tmsize_t>(std::min<toff_t>(static_cast<toff_t>(count), input->size - input->offset));
    std::memcpy(out, input->data + input->offset, static_cast<std::size_t>(take));
    input->offset += static_cast<toff_t>(take);
    return take;
}

tmsize_t WriteNothing(thandle_t, void*, tmsize_t) {
    return -1;
}

toff_t SeekMemory(thandle_t handle, toff_t offset, int whence) {
    auto* input = static_cast<MemoryInput*>(handle);
    toff_t base = 0;
    if (whence == SEEK_CUR) {
        base = input->offset;
    } else if (whence == SEEK_END) {
        base = input->size;
    } else if (whence != SEEK_SET) {
        return static_cast<toff_t>(-1);
    }
    if (offset > ~toff_t{0} - base) {
        return static_cast<toff_t>(-1);
    }
    input->offset = base + offset;
    return input->offset;
}

int CloseNothing(thandle_t) {
    return 0;
}

toff_t SizeOfMemory(thandle_t handle) {
    return static_cast<MemoryInput*>(handle)->size;
}

// The data is in memory already: libtiff reads strips and tiles from it in place.
int MapMemory(thandle_t handle, void** base, toff_t* size) {
    auto* input = static_cast<MemoryInput*>(handle);
    *base = const_cast<std::uint8_t*>(input->data);
    *size = input->size;
    return 1;
}

void UnmapNothing(thandle_t, void*, toff_t) {}

// Libraries never print: libtiff's errors and warnings are dropped here, and failure is told by the
// calls' results.
int StayQuiet(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

struct OptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
struct TiffClose {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

class RgbaReading {
public:
    explicit RgbaReading(TIFFRGBAImage& image) : m_image(image) {}
    ~RgbaReading() { TIFFRGBAImageEnd(&m_image); }
    RgbaReading(const RgbaReading&) = delete;
    RgbaReading& operator=(const RgbaReading&) = delete;

private:
    TIFFRGBAImage& m_image;
};

// Rows a band holds: whole strips or tiles, so that no strip is decoded twice.
std::uint32_t BandRows(TIFF* tiff, std::uint32_t height) {
    std::uint32_t unit = 0;
    if (TIFFIsTiled(tiff)) {
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &unit);
    } else {
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &unit);
    }
    if (unit == 0 || unit >= height) {
        return height;
    }
    const std::uint32_t units = std::max<std::uint32_t>(1, kBandRows / unit);
    return std::min<std::uint64_t>(std::uint64_t{units} * unit, height);
}

std::optional<OrientedImage> FirstPage(TIFF* tiff) {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) || !FitsImageLimits(width, height)) {
        return std::nullopt;
    }
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    char message[1024];
    TIFFRGBAImage rgba;
    if (!TIFFRGBAImageOK(tiff, message) || !TIFFRGBAImageBegin(&rgba, tiff, 1, message)) {
        return std::nullopt;
    }
    const RgbaReading reading(rgba);
    // The rows as stored, top first: the orientation is applied by the JPEG encoder, transposes
    // included, which this interface would not do.
    rgba.orientation = ORIENTATION_TOPLEFT;
    rgba.req_orientation = ORIENTATION_TOPLEFT;
    const std::uint32_t bandRows = BandRows(tiff, height);
    OrientedImage out{{static_cast<int>(width), static_cast<int>(height),
                       std::vector<std::uint8_t>(std::size_t{width} * height * 3)},
                      orientation >= 1 && orientation <= 8 ? static_cast<Orientation>(orientation)
                                                           : Orientation::Upright};
    std::vector<std::uint32_t> band(std::size_t{width} * bandRows);
    for (std::uint32_t top = 0; top < height; top += bandRows) {
        const std::uint32_t rows = std::min(bandRows, height - top);
        rgba.row_offset = static_cast<int>(top);
        rgba.col_offset = 0;
        if (!TIFFRGBAImageGet(&rgba, band.data(), width, rows)) {
            return std::nullopt;
        }
        // Packed A, B, G, R from the high byte down, premultiplied where the file has alpha.
        std::uint8_t* rgb = out.image.pixels.data() + std::size_t{top} * width * 3;
        for (std::size_t i = 0; i < std::size_t{width} * rows; ++i, rgb += 3) {
            const std::uint32_t px = band[i];
            const std::uint8_t pixel[4] = {
                static_cast<std::uint8_t>(TIFFGetR(px)), static_cast<std::uint8_t>(TIFFGetG(px)),
                static_cast<std::uint8_t>(TIFFGetB(px)), static_cast<std::uint8_t>(TIFFGetA(px))};
            CompositeOntoWhite(pixel, 1, true, rgb);
        }
    }
    return out;
}

} // namespace

std::optional<OrientedImage> DecodeTiff(const std::uint8_t* data, std::size_t size) {
    const std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) {
        return std::nullopt;
    }
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxTiffAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), StayQuiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), StayQuiet, nullptr);
    MemoryInput input{data, size};
    const std::unique_ptr<TIFF, TiffClose> tiff(
        TIFFClientOpenExt("picture", "r", &input, ReadMemory, WriteNothing, SeekMemory, CloseNothing,
                          SizeOfMemory, MapMemory, UnmapNothing, options.get()));
    if (!tiff) {
        return std::nullopt;
    }
    try {
        return FirstPage(tiff.get());
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

} // namespace ovrano
