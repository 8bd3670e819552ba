// Small picture files for tests that need something the payload can encode.
#pragma once

#include <filesystem>

// Writes a 2 x 2 pixel, 24-bit, bottom-up BMP (red, green / blue, white); throws std::runtime_error
// when the file cannot be written.
void WriteTinyBmp(const std::filesystem::path& path);
