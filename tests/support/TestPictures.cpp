#include "TestPictures.h"

#include <fstream>
#include <stdexcept>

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
