// Small picture files for tests that need something the payload can encode.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace ovrano {

// Writes a 2 x 2 pixel, 24-bit, bottom-up BMP (red, green / blue, white); throws std::runtime_error
// when the file cannot be written.
void WriteTinyBmp(const std::filesystem::path& path);

// A 24-bit top-down BMP file of `width` x `height` interleaved 8-bit R, G, B pixels.
std::vector<std::uint8_t> BmpBytes(int width, int height, const std::uint8_t* rgb);

} // namespace ovrano
