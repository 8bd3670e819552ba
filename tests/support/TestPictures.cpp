/*
 * Builds BMP files in memory, byte by byte. A caller fills a BmpParts, usually starting from Bmp,
 * sets its pixelData, often with PackBmpRows, and passes it to BuildBmp, which works out the
 * offsets and copies the pixel bytes unchanged. The row order given to PackBmpRows must therefore
 * agree with the sign of the height: negative for top-down, positive for bottom-up. BmpBytes and
 * WriteTinyBmp run these steps for 24-bit pictures, one in each row order.
 */
#include "support/TestPictures.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace ovrano {

namespace {

// Stores the low 16 bits, low byte first, and drops the rest: 0x1234 becomes 34 12. The two bytes
// at `at` must already exist in `out`.
void Put16(Bytes& out, std::size_t at, std::uint32_t value) {
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}
void Put32(Bytes& out, std::size_t at, std::uint32_t value) {
    Put16(out, at, value & 0xFFFF);
    Put16(out, at + 2, value >> 16);
}

} // namespace

// Palette, masks and pixelData stay empty; the caller adds them before BuildBmp.
BmpParts Bmp(std::uint32_t headerSize, std::int32_t width, std::int32_t height, std::uint16_t bitCount,
             std::uint32_t compression) {
    BmpParts parts;
    parts.headerSize = headerSize;
    parts.width = width;
    parts.height = height;
    parts.bitCount = bitCount;
    parts.compression = compression;
    return parts;
}

Bytes BuildBmp(const BmpParts& parts) {
    const bool core = parts.headerSize == 12;
    const std::size_t entrySize = core ? 3 : 4;
    // The 14-byte file header comes first, so a 40-byte header with three masks puts the palette
    // at 14 + 40 + 12 = 66.
    const std::size_t paletteAt = 14 + parts.headerSize + 4 * parts.masksAfterHeader.size();
    const std::size_t pixelsAt = paletteAt + entrySize * parts.palette.size();
    // The buffer starts zeroed, so fields not written below, and the fourth byte of a 4-byte
    // palette entry, stay 0.
    Bytes out(pixelsAt + parts.pixelData.size());
    out[0] = 'B';
    out[1] = 'M';
    Put32(out, 2, static_cast<std::uint32_t>(out.size()));
    Put32(out, 10, static_cast<std::uint32_t>(pixelsAt));
    Put32(out, 14, parts.headerSize);
    // The 12-byte header has 16-bit sizes, which moves the later fields; a negative height does
    // not fit this form.
    if (core) {
        Put16(out, 18, static_cast<std::uint32_t>(parts.width));
        Put16(out, 20, static_cast<std::uint32_t>(parts.height));
        Put16(out, 22, 1);
        Put16(out, 24, parts.bitCount);
    } else {
        Put32(out, 18, static_cast<std::uint32_t>(parts.width));
        Put32(out, 22, static_cast<std::uint32_t>(parts.height));
        Put16(out, 26, 1);
        Put16(out, 28, parts.bitCount);
        Put32(out, 30, parts.compression);
        Put32(out, 34, static_cast<std::uint32_t>(parts.pixelData.size()));
        Put32(out, 38, 2835);
        Put32(out, 42, 2835);
        Put32(out, 46, static_cast<std::uint32_t>(parts.palette.size()));
        // In a shorter header, offset 54 already belongs to the masks, palette or pixels that
        // follow it.
        if (parts.headerSize >= 108) {
            for (std::size_t i = 0; i < 4; ++i) {
                Put32(out, 54 + 4 * i, parts.masksInHeader[i]);
            }
            Put32(out, 70, 0x73524742); // 'sRGB'
        }
    }
    for (std::size_t i = 0; i < parts.masksAfterHeader.size(); ++i) {
        Put32(out, 14 + parts.headerSize + 4 * i, parts.masksAfterHeader[i]);
    }
    for (std::size_t i = 0; i < parts.palette.size(); ++i) {
        const Rgb& c = parts.palette[i];
        // Palette entries are stored blue, green, red.
        out[paletteAt + entrySize * i] = c[2];
        out[paletteAt + entrySize * i + 1] = c[1];
        out[paletteAt + entrySize * i + 2] = c[0];
    }
    std::copy(parts.pixelData.begin(), parts.pixelData.end(),
              out.begin() + static_cast<std::ptrdiff_t>(pixelsAt));
    return out;
}

Bytes PackBmpRows(int width, int height, int bitCount, bool topDown,
                  const std::function<std::uint32_t(int, int)>& value) {
    // Rounds the row's bits up to whole 32-bit words: 2 pixels of 24 bits give (48 + 31) / 32 * 4
    // = 8 bytes, two of them zero padding.
    const std::size_t stride = (static_cast<std::size_t>(width) * bitCount + 31) / 32 * 4;
    Bytes out(stride * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const int stored = topDown ? y : height - 1 - y;
        std::uint8_t* row = out.data() + stride * static_cast<std::size_t>(stored);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = value(x, y);
            if (bitCount <= 8) {
                const int perByte = 8 / bitCount;
                // The leftmost pixel takes the highest bits: at 4 bits, x = 0 shifts by 4 and x =
                // 1 by 0. The value must fit in bitCount bits, or it spills into its neighbour.
                row[x / perByte] =
                    static_cast<std::uint8_t>(row[x / perByte] | (v << (8 - bitCount * (x % perByte + 1))));
            } else {
                for (int i = 0; i < bitCount / 8; ++i) {
                    row[x * (bitCount / 8) + i] = static_cast<std::uint8_t>(v >> (8 * i));
                }
            }
        }
    }
    return out;
}

Bytes BmpBytes(int width, int height, const std::uint8_t* rgb) {
    BmpParts parts = Bmp(40, width, -height, 24);
    parts.pixelData = PackBmpRows(width, height, 24, true, [&](int x, int y) {
        const std::uint8_t* p = rgb + (static_cast<std::size_t>(y) * width + x) * 3;
        // Blue goes in the low byte because PackBmpRows writes that first; red 255, 0, 0 is stored
        // as 00 00 FF.
        return std::uint32_t{p[2]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[0]} << 16);
    });
    return BuildBmp(parts);
}

void WriteTinyBmp(const std::filesystem::path& path) {
    const std::uint8_t pixels[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    BmpParts parts = Bmp(40, 2, 2, 24);
    parts.pixelData = PackBmpRows(2, 2, 24, false, [&](int x, int y) {
        const std::uint8_t* p = pixels + (y * 2 + x) * 3;
        return std::uint32_t{p[2]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[0]} << 16);
    });
    const Bytes bmp = BuildBmp(parts);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bmp.data()), static_cast<std::streamsize>(bmp.size()));
    // A failed open also leaves the stream in a failed state, so this test covers it too.
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

} // namespace ovrano
