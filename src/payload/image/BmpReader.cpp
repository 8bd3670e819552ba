// BMP decoding: the OS/2 core header and the info headers from V3 to V5; 1, 4 and 8 bits per pixel
// with a palette, RLE4 and RLE8, 16 and 32 bits with bit-field masks, and 24 bits.
//
// The reader trusts nothing in the headers: the frame must fit the limits, an uncompressed file must
// hold every row it claims before pixel memory is allocated, and RLE data must be able to fill the
// frame it claims.
#include "payload/image/ByteReader.h"
#include "payload/image/Codecs.h"
#include "payload/image/JpegBands.h"
#include "payload/image/JpegWriter.h"
#include "payload/image/Limits.h"

#include <algorithm>
#include <array>
#include <bit>
#include <new>
#include <turbojpeg.h>

namespace ovrano {

namespace {

constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
constexpr std::uint32_t kBitFields = 3;
constexpr std::uint32_t kAlphaBitFields = 6;

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;

// One RLE run of two bytes paints at most 255 pixels.
constexpr std::uint64_t kMaxRlePixelsPerTwoBytes = 255;

using Rgb = std::array<std::uint8_t, 3>;

// BMP stores its integers little-endian.
constexpr auto U16 = LittleEndian16;
constexpr auto U32 = LittleEndian32;

// One colour channel of a bit-field pixel, scaled to 8 bits.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    int reduce = 0; // right shift that brings a wide channel down to 8 bits
    std::array<std::uint8_t, 256> scale{};

    // False for a mask whose bits are not contiguous.
    bool Set(std::uint32_t m) {
        mask = m;
        if (m == 0) {
            return true;
        }
        shift = std::countr_zero(m);
        const int bits = std::popcount(m);
        if ((m >> shift) != (bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1)) {
            return false;
        }
        reduce = bits > 8 ? bits - 8 : 0;
        const unsigned max = (1u << (bits - reduce)) - 1;
        for (unsigned v = 0; v <= max; ++v) {
            scale[v] = static_cast<std::uint8_t>((v * 255 + max / 2) / max);
        }
        return true;
    }
    std::uint8_t operator()(std::uint32_t pixel) const {
        return mask == 0 ? 0 : scale[((pixel & mask) >> shift) >> reduce];
    }
};

struct BmpHeader {
    int width = 0;
    int height = 0;
    bool topDown = false;
    int bitCount = 0;
    std::uint32_t compression = kRgb;
    std::array<std::uint32_t, 4> masks{}; // red, green, blue, alpha
    std::vector<Rgb> palette;
    std::size_t pixelOffset = 0;
};

bool IsInfoHeaderSize(std::uint32_t size) {
    // V3, the two Adobe extensions with masks, OS/2 2.x, V4, V5.
    return size == 40 || size == 52 || size == 56 || size == 64 || size == 108 || size == 124;
}

// What the info header says beyond the BmpHeader: the palette's layout.
struct PaletteLayout {
    std::uint32_t colorsUsed = 0;
    std::size_t entrySize = 4;
    std::size_t start = 0; // offset of the palette: the end of the headers and masks
};

// The size and depth of an OS/2 core header (12 bytes) at `h`.
void ReadCoreHeader(const std::uint8_t* h, BmpHeader& header, PaletteLayout& palette) {
    header.width = U16(h + 4);
    header.height = U16(h + 6);
    header.bitCount = U16(h + 10);
    palette.entrySize = 3;
}

// The fields of an info header (40 bytes or more, unlike the 12-byte core header) of `headerSize`
// bytes at `h`, and the bit-field masks that follow a 40-byte header or lie in a longer one; false
// when they are out of range or cut short.
bool ReadInfoHeader(const std::uint8_t* h, std::uint32_t headerSize, std::size_t size, BmpHeader& header,
                    PaletteLayout& palette) {
    const auto width = static_cast<std::int32_t>(U32(h + 4));
    const auto height = static_cast<std::int32_t>(U32(h + 8));
    if (width <= 0 || height == 0 || height == INT32_MIN) {
        return false;
    }
    header.width = width;
    header.topDown = height < 0;
    header.height = height < 0 ? -height : height;
    header.bitCount = U16(h + 14);
    header.compression = U32(h + 16);
    palette.colorsUsed = U32(h + 32);
    if (header.compression != kBitFields && header.compression != kAlphaBitFields) {
        return true;
    }
    // A V3 header is followed by the masks; the longer headers hold them.
    const std::size_t maskCount = header.compression == kAlphaBitFields ? 4 : 3;
    if (headerSize == 40) {
        palette.start += 4 * maskCount;
        if (size < palette.start) {
            return false;
        }
    } else if (headerSize == 64) {
        return false; // OS/2 2.x uses these values for Huffman and RLE24
    }
    // The alpha mask is there in headers of 56 bytes and more, or after a V3 header.
    const bool alphaPresent = headerSize >= 56 || (headerSize == 40 && maskCount == 4);
    for (std::size_t i = 0; i < 4; ++i) {
        header.masks[i] = i < 3 || alphaPresent ? U32(h + 40 + 4 * i) : 0;
    }
    return true;
}

// Whether the depth goes with the compression; sets the masks that uncompressed 16 and 32-bit pixels
// imply.
bool CheckDepth(BmpHeader& header) {
    const int bits = header.bitCount;
    switch (header.compression) {
    case kRgb:
        if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
            return false;
        }
        if (bits == 16) {
            header.masks = {0x7C00, 0x03E0, 0x001F, 0};
        } else if (bits == 32) {
            header.masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
        }
        return true;
    case kRle8:
    case kRle4:
        return bits == (header.compression == kRle8 ? 8 : 4) && !header.topDown;
    case kBitFields:
    case kAlphaBitFields:
        return bits == 16 || bits == 32;
    default:
        return false;
    }
}

// The palette of a picture of 8 bits or fewer, as far as it lies before the pixels (`offBits`) and
// within the `size` bytes at `data`; returns where it ends.
std::size_t ReadPalette(const std::uint8_t* data, std::size_t size, std::uint32_t offBits,
                        const PaletteLayout& layout, BmpHeader& header) {
    const std::size_t maxColors = std::size_t{1} << header.bitCount;
    std::size_t colors =
        layout.colorsUsed > 0 && layout.colorsUsed < maxColors ? layout.colorsUsed : maxColors;
    const std::size_t paletteEnd = offBits > layout.start && offBits < size ? offBits : size;
    // A palette beyond `size` is cut short here: only whole files are decoded with one.
    const std::size_t available =
        paletteEnd > layout.start ? (paletteEnd - layout.start) / layout.entrySize : 0;
    colors = std::min(colors, available);
    header.palette.resize(colors);
    const std::uint8_t* entry = data + layout.start;
    for (std::size_t i = 0; i < colors; ++i, entry += layout.entrySize) {
        header.palette[i] = {entry[2], entry[1], entry[0]};
    }
    return layout.start + colors * layout.entrySize;
}

// `size` bytes of the file are at `data`, of `fileSize` in all.
std::optional<BmpHeader> ReadHeader(const std::uint8_t* data, std::size_t size, std::uint64_t fileSize) {
    if (size < kFileHeaderSize + 4) {
        return std::nullopt;
    }
    const std::uint32_t offBits = U32(data + 10);
    const std::uint32_t headerSize = U32(data + 14);
    if ((headerSize != kCoreHeaderSize && !IsInfoHeaderSize(headerSize)) ||
        size < kFileHeaderSize + headerSize) {
        return std::nullopt;
    }
    const std::uint8_t* h = data + kFileHeaderSize;
    BmpHeader header;
    PaletteLayout palette;
    palette.start = kFileHeaderSize + headerSize;
    if (headerSize == kCoreHeaderSize) {
        ReadCoreHeader(h, header, palette);
    } else if (!ReadInfoHeader(h, headerSize, size, header, palette)) {
        return std::nullopt;
    }
    if (!FitsImageLimits(static_cast<std::uint64_t>(header.width),
                         static_cast<std::uint64_t>(header.height)) ||
        !CheckDepth(header)) {
        return std::nullopt;
    }
    const std::size_t afterHeader =
        header.bitCount <= 8 ? ReadPalette(data, size, offBits, palette, header) : palette.start;
    header.pixelOffset = offBits != 0 && offBits < fileSize ? offBits : afterHeader;
    if (header.pixelOffset >= fileSize) {
        return std::nullopt;
    }
    return header;
}

std::uint8_t Blend(std::uint8_t colour, std::uint8_t alpha) {
    return static_cast<std::uint8_t>((colour * alpha + 255 * (255 - alpha) + 127) / 255);
}

std::uint8_t* RowOf(RgbImage& image, int y) {
    return image.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) * 3;
}

void DecodePaletteRow(const std::uint8_t* src, int width, int bits, const std::vector<Rgb>& palette,
                      std::uint8_t* out) {
    const int perByte = 8 / bits;
    const unsigned mask = (1u << bits) - 1;
    for (int x = 0; x < width; ++x) {
        const int shift = 8 - bits * (x % perByte + 1);
        const unsigned index = (src[x / perByte] >> shift) & mask;
        const Rgb colour = index < palette.size() ? palette[index] : Rgb{0, 0, 0};
        out[3 * x] = colour[0];
        out[3 * x + 1] = colour[1];
        out[3 * x + 2] = colour[2];
    }
}

struct BitFields {
    std::array<Channel, 4> channels;
    bool useAlpha = false;
};

std::uint32_t ReadPacked(const std::uint8_t* p, int bits) {
    return bits == 16 ? U16(p) : U32(p);
}

void DecodeBitFieldRow(const std::uint8_t* src, int width, int bits, const BitFields& fields,
                       std::uint8_t* out) {
    const int step = bits / 8;
    for (int x = 0; x < width; ++x, src += step, out += 3) {
        const std::uint32_t pixel = ReadPacked(src, bits);
        const std::uint8_t r = fields.channels[0](pixel);
        const std::uint8_t g = fields.channels[1](pixel);
        const std::uint8_t b = fields.channels[2](pixel);
        if (fields.useAlpha) {
            const std::uint8_t a = fields.channels[3](pixel);
            out[0] = Blend(r, a);
            out[1] = Blend(g, a);
            out[2] = Blend(b, a);
        } else {
            out[0] = r;
            out[1] = g;
            out[2] = b;
        }
    }
}

// Rows of an uncompressed frame where they lie in the file.
struct StoredRows {
    const std::uint8_t* pixels = nullptr;
    std::size_t stride = 0;
};

std::uint64_t RowBytes(const BmpHeader& header) {
    return (static_cast<std::uint64_t>(header.width) * header.bitCount + 7) / 8;
}

// The stride of the stored rows when the file holds them all; the last row may lack its padding.
std::optional<std::size_t> StoredStride(const BmpHeader& header, std::uint64_t fileSize) {
    const std::uint64_t rowBytes = RowBytes(header);
    const std::uint64_t stride = (rowBytes + 3) / 4 * 4;
    if (header.pixelOffset + stride * (static_cast<std::uint64_t>(header.height) - 1) + rowBytes > fileSize) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(stride);
}

std::optional<StoredRows> LocateRows(const std::uint8_t* data, std::size_t size, const BmpHeader& header) {
    const auto stride = StoredStride(header, size);
    if (!stride) {
        return std::nullopt;
    }
    return StoredRows{data + header.pixelOffset, *stride};
}

const std::uint8_t* SourceRow(const StoredRows& rows, const BmpHeader& header, int y) {
    const int stored = header.topDown ? y : header.height - 1 - y;
    return rows.pixels + static_cast<std::size_t>(stored) * rows.stride;
}

std::optional<BitFields> ReadBitFields(const BmpHeader& header) {
    BitFields fields;
    for (std::size_t i = 0; i < 4; ++i) {
        if (!fields.channels[i].Set(header.bitCount == 16 ? header.masks[i] & 0xFFFF : header.masks[i])) {
            return std::nullopt;
        }
    }
    return fields;
}

// Many writers leave the fourth byte zero: an alpha channel that is zero throughout is padding, and
// one that is opaque throughout changes nothing. Only alpha that varies is composited.
class AlphaWatch {
public:
    AlphaWatch(std::uint32_t mask, int bitCount) : m_mask(mask), m_bitCount(bitCount) {}

    // Looks at one stored row; false once the alpha is known to vary.
    bool Row(const std::uint8_t* src, int width) {
        const int step = m_bitCount / 8;
        for (int x = 0; x < width; ++x, src += step) {
            const std::uint32_t a = ReadPacked(src, m_bitCount) & m_mask;
            m_seenZero |= a == 0;
            m_seenOther |= a != 0;
            if (a != 0 && a != m_mask) {
                m_varies = true;
                break;
            }
        }
        m_varies |= m_seenZero && m_seenOther;
        return !m_varies;
    }
    bool Varies() const { return m_varies; }

private:
    std::uint32_t m_mask;
    int m_bitCount;
    bool m_seenZero = false;
    bool m_seenOther = false;
    bool m_varies = false;
};

bool AlphaVaries(const StoredRows& rows, const BmpHeader& header, const Channel& alpha) {
    if (alpha.mask == 0) {
        return false;
    }
    AlphaWatch watch(alpha.mask, header.bitCount);
    for (int y = 0; y < header.height && watch.Row(SourceRow(rows, header, y), header.width); ++y) {
    }
    return watch.Varies();
}

std::optional<RgbImage> DecodeUncompressed(const std::uint8_t* data, std::size_t size,
                                           const BmpHeader& header) {
    const auto rows = LocateRows(data, size, header);
    if (!rows) {
        return std::nullopt;
    }
    const int bits = header.bitCount;
    BitFields fields;
    if (bits == 16 || bits == 32) {
        const auto read = ReadBitFields(header);
        if (!read) {
            return std::nullopt;
        }
        fields = *read;
        fields.useAlpha = AlphaVaries(*rows, header, fields.channels[3]);
    }

    RgbImage image{header.width, header.height,
                   std::vector<std::uint8_t>(static_cast<std::size_t>(header.width) * header.height * 3)};
    for (int y = 0; y < header.height; ++y) {
        const std::uint8_t* src = SourceRow(*rows, header, y);
        std::uint8_t* out = RowOf(image, y);
        if (bits <= 8) {
            DecodePaletteRow(src, header.width, bits, header.palette, out);
        } else if (bits == 24) {
            for (int x = 0; x < header.width; ++x, src += 3, out += 3) {
                out[0] = src[2];
                out[1] = src[1];
                out[2] = src[0];
            }
        } else {
            DecodeBitFieldRow(src, header.width, bits, fields, out);
        }
    }
    return image;
}

// RLE4 and RLE8. Pixels that the data skips (by a delta, an early end of line or end of picture) are
// left transparent, which on the white background is white.
std::optional<RgbImage> DecodeRle(const std::uint8_t* data, std::size_t size, const BmpHeader& header) {
    const std::size_t available = size - header.pixelOffset;
    const auto pixelCount =
        static_cast<std::uint64_t>(header.width) * static_cast<std::uint64_t>(header.height);
    if (pixelCount > kMaxRlePixelsPerTwoBytes * (available / 2 + 1)) {
        return std::nullopt;
    }
    const bool rle4 = header.compression == kRle4;
    RgbImage image{header.width, header.height, std::vector<std::uint8_t>(pixelCount * 3, 0xFF)};
    auto put = [&](int x, int y, unsigned index) {
        const Rgb colour = index < header.palette.size() ? header.palette[index] : Rgb{0, 0, 0};
        std::uint8_t* out = RowOf(image, header.height - 1 - y) + 3 * static_cast<std::size_t>(x);
        out[0] = colour[0];
        out[1] = colour[1];
        out[2] = colour[2];
    };

    const std::uint8_t* p = data + header.pixelOffset;
    const std::uint8_t* const end = data + size;
    int x = 0;
    int y = 0;
    while (y < header.height) {
        if (end - p < 2) {
            return std::nullopt; // the data ends before the picture does
        }
        const unsigned count = p[0];
        const unsigned value = p[1];
        p += 2;
        if (count > 0) {
            const int n = std::min<int>(static_cast<int>(count), header.width - x);
            for (int i = 0; i < n; ++i) {
                put(x + i, y, rle4 ? (i % 2 == 0 ? value >> 4 : value & 15) : value);
            }
            x += std::max(n, 0);
            continue;
        }
        if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            if (end - p < 2) {
                return std::nullopt;
            }
            x = std::min(x + p[0], header.width);
            y += p[1];
            p += 2;
        } else {
            const std::size_t bytes = rle4 ? (value + 1) / 2 : value;
            const std::size_t padded = (bytes + 1) / 2 * 2;
            if (static_cast<std::size_t>(end - p) < padded) {
                return std::nullopt;
            }
            const int n = std::min<int>(static_cast<int>(value), header.width - x);
            for (int i = 0; i < n; ++i) {
                put(x + i, y, rle4 ? (i % 2 == 0 ? p[i / 2] >> 4 : p[i / 2] & 15) : p[i]);
            }
            x += std::max(n, 0);
            p += padded;
        }
    }
    return image;
}

} // namespace

std::optional<RgbImage> DecodeBmp(const std::uint8_t* data, std::size_t size) {
    const auto header = ReadHeader(data, size, size);
    if (!header) {
        return std::nullopt;
    }
    if (header->compression == kRle8 || header->compression == kRle4) {
        return DecodeRle(data, size, *header);
    }
    return DecodeUncompressed(data, size, *header);
}

std::optional<JpegBytes> StreamBmpAsJpeg(ReadableFile& file, std::span<const std::uint8_t> head) {
    const std::uint64_t fileSize = file.Size();
    const auto header = ReadHeader(head.data(), head.size(), fileSize);
    if (!header || (header->bitCount != 24 && header->bitCount != 32)) {
        return std::nullopt;
    }
    std::uint32_t alphaMask = 0;
    if (header->bitCount == 32) {
        // The encoder reads the bytes as blue, green, red and a fourth that it ignores.
        if (header->masks[0] != 0xFF0000 || header->masks[1] != 0xFF00 || header->masks[2] != 0xFF) {
            return std::nullopt;
        }
        const auto fields = ReadBitFields(*header);
        if (!fields) {
            return std::nullopt;
        }
        alphaMask = fields->channels[3].mask;
    } else if (header->compression != kRgb) {
        return std::nullopt;
    }
    const auto stride = StoredStride(*header, fileSize);
    if (!stride) {
        return std::nullopt;
    }
    const int width = header->width;
    const int height = header->height;
    const auto rowBytes = static_cast<std::size_t>(RowBytes(*header));
    // Stored rows [first, first + count) into `out`, `stride` apart; the file's last row may lack
    // its padding.
    auto readStored = [&](int first, int count, std::uint8_t* out) {
        const std::size_t bytes = static_cast<std::size_t>(count - 1) * *stride + rowBytes;
        return file.ReadAt(header->pixelOffset + static_cast<std::uint64_t>(first) * *stride, {out, bytes}) ==
               FsStatus::kOk;
    };
    // The shown rows [top, top + rows) lie together in the file, bottom-up or top-down.
    auto firstStored = [&](int top, int rows) { return header->topDown ? top : height - top - rows; };

    if (alphaMask != 0) {
        // Whether the alpha is in use decides the road before a row is encoded: one pass over the rows.
        constexpr int kRowsAtOnce = 256;
        const int rowsAtOnce = std::clamp(static_cast<int>(kStreamBandBytes / *stride), 1, kRowsAtOnce);
        std::vector<std::uint8_t> rows;
        try {
            rows.resize(*stride * static_cast<std::size_t>(rowsAtOnce));
        } catch (const std::bad_alloc&) {
            return JpegBytes{};
        }
        AlphaWatch watch(alphaMask, 32);
        for (int first = 0; first < height && !watch.Varies(); first += rowsAtOnce) {
            const int count = std::min(rowsAtOnce, height - first);
            if (!readStored(first, count, rows.data())) {
                return JpegBytes{};
            }
            for (int i = 0;
                 i < count && watch.Row(rows.data() + static_cast<std::size_t>(i) * *stride, width); ++i) {
            }
        }
        if (watch.Varies()) {
            return std::nullopt;
        }
    }

    const PlaneShape shape{*stride, 1};
    const int pixelFormat = header->bitCount == 32 ? TJPF_BGRX : TJPF_BGR;
    const int flags = header->topDown ? 0 : TJFLAG_BOTTOMUP;
    return EncodeStreamed(
        width, height, tjMCUWidth[TJSAMP_420], tjMCUHeight[TJSAMP_420], {&shape, 1},
        [&](const BandPlanes& band, int top, int rows) {
            return readStored(firstStored(top, rows), rows, band.rows[0]);
        },
        [&](void* compressor, const BandPlanes& band, int, int rows) {
            return CompressRows(compressor, band.rows[0], width, rows, static_cast<int>(*stride), pixelFormat,
                                flags);
        });
}

} // namespace ovrano
