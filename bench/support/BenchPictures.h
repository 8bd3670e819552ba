// Pictures the benchmarks write, read and send: picture files (the encoders of pixels are in
// support/PictureBytes.h), the folders of photos they read, and the form body of a detection request.
#pragma once

#include "support/PictureBytes.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ovrano::bench {

using Bytes = std::vector<std::uint8_t>;
using ovrano::BmpOfPixels;
using ovrano::JpegOfPixels;
using ovrano::PngOfPixels;

// Writes `bytes` as the whole file at `path`; false when they are empty (an encoder failed) or the
// file cannot be written.
bool WriteFile(const std::filesystem::path& path, const Bytes& bytes);

// The JPEG, PNG and BMP files below `folder`, in every subfolder, sorted by path.
std::vector<std::filesystem::path> PicturesIn(const std::filesystem::path& folder);

// "app_id=<account>&app_key=<account>&img=" and the picture's bytes in Base64, form-encoded.
std::string DetectionBody(const Bytes& picture, std::string_view account = "bench");

} // namespace ovrano::bench
