// The orientation that a picture file declares: Exif's Orientation tag (0x0112) in the first IFD,
// found in a JPEG's APP1 "Exif" segment, a PNG's eXIf chunk or a WebP's EXIF chunk.
//
// Every reader here takes outside input and is bounded by the size it is given: it reads nothing past
// the end, follows no offset that leaves the data, reads one IFD only (so it cannot loop), and never
// fails. Whatever is missing, damaged or out of range reads as Orientation::Upright.
#pragma once

#include "platform/FileSystem.h"

#include <cstddef>
#include <cstdint>

namespace ovrano {

// How the stored pixels become the picture as shown, numbered as the tag numbers it. "Turned" names
// the clockwise turn that shows the picture upright.
enum class Orientation : std::uint8_t {
    Upright = 1,
    Mirrored = 2, // left and right swapped
    Turned180 = 3,
    Flipped = 4,     // top and bottom swapped
    Transposed = 5,  // stored rows are shown as columns, first row leftmost
    Turned90 = 6,    // stored rows are shown as columns, first row rightmost
    Transversed = 7, // Transposed, then turned 180
    Turned270 = 8,
};

// True when the shown picture has the stored height as its width (orientations 5 to 8).
constexpr bool SwapsAxes(Orientation orientation) {
    return static_cast<int>(orientation) >= 5;
}

// The tag in a TIFF structure ("II*\0" or "MM\0*", then the first IFD's offset), as an eXIf chunk
// holds it and as it follows "Exif\0\0" in a JPEG's APP1 segment. Only a SHORT of count 1 with a
// value from 1 to 8 counts.
Orientation ReadExifOrientation(const std::uint8_t* tiff, std::size_t size);

// The tag in the first APP1 "Exif" segment before the JPEG's first scan.
Orientation ReadJpegOrientation(const std::uint8_t* data, std::size_t size);

// The tag in the PNG's eXIf chunk, when its CRC is right.
Orientation ReadPngOrientation(const std::uint8_t* data, std::size_t size);
// The tag in the first EXIF chunk of a WebP's RIFF container (with or without the "Exif\0\0" that
// some writers put before the TIFF structure).
Orientation ReadWebpOrientation(const std::uint8_t* data, std::size_t size);

// The same for a PNG file, of which it reads only the chunk headers and the eXIf chunk. A file that
// cannot be read where it should reads as upright too.
Orientation ReadPngOrientation(ReadableFile& file);

} // namespace ovrano
