#include "support/TestPictures.h"

#include <fstream>
#include <stdexcept>

namespace ovrano {

void WriteTinyBmp(const std::filesystem::path& path) {
    const unsigned char bmp[] = {
        'B',  'M',  70,  0,   0,    0,    0, 0, 0, 0, 54, 0, 0, 0, // file header
        40,   0,    0,   0,   2,    0,    0, 0, 2, 0, 0,  0, 1, 0, 24, 0,
        0,    0,    0,   0,   16,   0,    0, 0,                           // info header
        0x13, 0x0B, 0,   0,   0x13, 0x0B, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0, //
        255,  0,    0,   255, 255,  255,  0, 0,                           // bottom row + pad
        0,    0,    255, 0,   255,  0,    0, 0,                           // top row + pad
    };
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bmp), sizeof bmp);
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::vector<std::uint8_t> BmpBytes(int width, int height, const std::uint8_t* rgb) {
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    std::vector<std::uint8_t> bytes(54 + rowBytes * height, 0);
    const auto put32 = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, static_cast<std::uint32_t>(bytes.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(width));
    put32(22, static_cast<std::uint32_t>(-height)); // top-down
    bytes[26] = 1;
    bytes[28] = 24;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* from = rgb + (static_cast<std::size_t>(y) * width + x) * 3;
            std::uint8_t* to = &bytes[54 + y * rowBytes + static_cast<std::size_t>(x) * 3];
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
        }
    }
    return bytes;
}

} // namespace ovrano
