// Pictures for tests: the one BMP writer (every header size, bit depth, palette and mask layout that
// the decoder reads), and small picture files for tests that need something the payload can encode.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace ovrano {

using Bytes = std::vector<std::uint8_t>;
using Rgb = std::array<std::uint8_t, 3>;

// Fields of a BMP file; the builder lays out headers, masks, palette and pixel data.
struct BmpParts {
    std::uint32_t headerSize = 40; // 12, 40, 108 or 124
    std::int32_t width = 0;
    std::int32_t height = 0; // negative for top-down rows
    std::uint16_t bitCount = 24;
    std::uint32_t compression = 0;
    std::vector<Rgb> palette;
    std::vector<std::uint32_t> masksAfterHeader;  // for a 40-byte header with bit fields
    std::array<std::uint32_t, 4> masksInHeader{}; // for 108 and 124-byte headers
    Bytes pixelData;
};
BmpParts Bmp(std::uint32_t headerSize, std::int32_t width, std::int32_t height, std::uint16_t bitCount,
             std::uint32_t compression = 0);
Bytes BuildBmp(const BmpParts& parts);

// Rows of an uncompressed BMP, bottom-up unless `topDown`, each padded to 4 bytes. `value(x, y)`
// gives a palette index (1, 4, 8 bits) or the packed little-endian pixel (16, 24, 32 bits).
Bytes PackBmpRows(int width, int height, int bitCount, bool topDown,
                  const std::function<std::uint32_t(int, int)>& value);

// A 24-bit top-down BMP file of `width` x `height` interleaved 8-bit R, G, B pixels.
Bytes BmpBytes(int width, int height, const std::uint8_t* rgb);

// Writes a 2 x 2 pixel, 24-bit, bottom-up BMP (red, green / blue, white); throws std::runtime_error
// when the file cannot be written.
void WriteTinyBmp(const std::filesystem::path& path);

} // namespace ovrano
