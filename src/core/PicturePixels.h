// The pixels of a picture file as the payload reads them, upright and scaled down for display: for a
// front end whose own image readers do not take the format (HEIC) or its orientation data (WebP's EXIF
// chunk, TIFF's Orientation tag), so that every picture that can be sent can be seen as it is sent.
#pragma once

#include "platform/FileSystem.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ovrano {

struct PicturePixels {
    int width = 0; // of `rgb`
    int height = 0;
    std::vector<std::uint8_t>
        rgb;           // interleaved 8-bit R, G, B, rows top to bottom, alpha composited onto white
    int fullWidth = 0; // the whole picture upright, as the service gets it
    int fullHeight = 0;
};

// The picture at `path` (read through `fileSystem`, within the payload's limits), turned upright as its
// orientation data says and scaled to fit maxWidth x maxHeight with its aspect kept, never enlarged
// (each pixel the mean of the ones it covers; at least 1 x 1). nullopt when the file cannot be read,
// is no picture the payload reads, is damaged or over the limits, or the bound is empty.
std::optional<PicturePixels> ReadPicturePixels(FileSystem& fileSystem, const std::string& path, int maxWidth,
                                               int maxHeight);

} // namespace ovrano
