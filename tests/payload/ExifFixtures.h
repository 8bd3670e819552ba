// Exif data made in the tests: a TIFF structure with an orientation tag whose every field can be
// set wrong, and the JPEG segment and PNG chunk that carry it.
#pragma once

#include "payload/PictureFixtures.h"

#include <optional>

namespace ovrano {

struct TiffFields {
    bool bigEndian = false;
    std::uint16_t magic = 42;
    std::optional<std::uint32_t> ifdOffset{};  // where the IFD really lies when unset
    std::optional<std::uint16_t> entryCount{}; // the real count when unset
    bool withOrientation = true;
    std::uint16_t type = 3; // SHORT
    std::uint32_t count = 1;
    std::uint16_t value = 1;
};

// "II*\0" or "MM\0*", then an IFD of three entries: image width, the orientation tag and a resolution
// whose value lies after the IFD.
Bytes BuildTiff(const TiffFields& fields);
inline Bytes BuildTiff(std::uint16_t orientation, bool bigEndian = false) {
    return BuildTiff(TiffFields{.bigEndian = bigEndian, .value = orientation});
}

// An APP1 segment: marker, length, "Exif\0\0" and `tiff`.
Bytes ExifSegment(const Bytes& tiff);
// The JPEG with `segment` inserted right after its start-of-image marker.
Bytes WithSegmentAfterSoi(const Bytes& jpeg, const Bytes& segment);

// One PNG chunk with its length and CRC.
Bytes PngChunk(const char (&type)[5], const Bytes& data);
// The PNG with `chunk` inserted after its IHDR chunk, or before IEND when `last`.
Bytes WithChunk(const Bytes& png, const Bytes& chunk, bool last = false);

} // namespace ovrano
