/*
 * Builds Exif test data byte by byte: a small TIFF structure whose header and directory values can
 * be overridden, and the wrappers that carry it inside a picture. The bytes from BuildTiff can go
 * through ExifSegment and then WithSegmentAfterSoi for a JPEG, or through PngChunk and then
 * WithChunk for a PNG. An overridden offset or entry count changes only the number written, while
 * the real layout stays as it was.
 */
#include "payload/ExifFixtures.h"

#include <cstring>
#include <stdexcept>
#include <zlib.h>

namespace ovrano {

namespace {

struct Writer {
    bool bigEndian;
    Bytes out;
    void U16(std::uint32_t v) {
        const auto low = static_cast<std::uint8_t>(v), high = static_cast<std::uint8_t>(v >> 8);
        out.push_back(bigEndian ? high : low);
        out.push_back(bigEndian ? low : high);
    }
    void U32(std::uint32_t v) {
        // The half that goes first depends on the byte order: 0x01020304 is written 01 02 03 04
        // big-endian and 04 03 02 01 little-endian.
        bigEndian ? (U16(v >> 16), U16(v & 0xFFFF)) : (U16(v & 0xFFFF), U16(v >> 16));
    }
    void Entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        U16(tag);
        U16(type);
        U32(count);
        // A single SHORT fills the first two bytes of the four-byte value field, so big-endian 6
        // is 00 06 00 00 and not 00 00 00 06.
        if (type == 3 && count == 1) {
            U16(value);
            U16(0);
        } else {
            U32(value);
        }
    }
};

void PutBigEndian32(Bytes& out, std::uint32_t v) {
    out.insert(out.end(), {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                           static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
}

} // namespace

Bytes BuildTiff(const TiffFields& f) {
    Writer w{f.bigEndian, {}};
    w.out.reserve(64);
    w.out.push_back(f.bigEndian ? 'M' : 'I');
    w.out.push_back(f.bigEndian ? 'M' : 'I');
    w.U16(f.magic);
    w.U32(f.ifdOffset.value_or(8));
    const std::uint16_t entries = f.withOrientation ? 3 : 2;
    w.U16(f.entryCount.value_or(entries));
    // Header, entry count, entries and next-IFD offset come to 50 bytes with three entries and 38
    // with two. The real count is used here, so an overridden one doesn't move the resolution.
    const std::uint32_t rationalAt = 8 + 2 + entries * 12 + 4;
    w.Entry(0x0100, 3, 1, 64);
    if (f.withOrientation) {
        w.Entry(0x0112, f.type, f.count, f.value);
    }
    w.Entry(0x011A, 5, 1, rationalAt);
    w.U32(0); // no next IFD
    w.U32(72);
    w.U32(1);
    return w.out;
}

Bytes ExifSegment(const Bytes& tiff) {
    // The length counts itself but not the marker. It has 16 bits, so `tiff` can be at most 65527
    // bytes.
    const std::size_t length = 2 + 6 + tiff.size();
    Bytes segment(4 + 6 + tiff.size());
    segment[0] = 0xFF;
    segment[1] = 0xE1;
    segment[2] = static_cast<std::uint8_t>(length >> 8);
    segment[3] = static_cast<std::uint8_t>(length);
    std::memcpy(segment.data() + 4, "Exif\0\0", 6);
    std::copy(tiff.begin(), tiff.end(), segment.begin() + 10);
    return segment;
}

Bytes WithSegmentAfterSoi(const Bytes& jpeg, const Bytes& segment) {
    Bytes out(jpeg.size() + segment.size());
    auto at = std::copy(jpeg.begin(), jpeg.begin() + 2, out.begin());
    at = std::copy(segment.begin(), segment.end(), at);
    std::copy(jpeg.begin() + 2, jpeg.end(), at);
    return out;
}

Bytes PngChunk(const char (&type)[5], const Bytes& data) {
    Bytes chunk;
    PutBigEndian32(chunk, static_cast<std::uint32_t>(data.size()));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    // The CRC covers type and data but not the length, hence the start at byte 4.
    PutBigEndian32(
        chunk, static_cast<std::uint32_t>(crc32_z(crc32(0, Z_NULL, 0), chunk.data() + 4, chunk.size() - 4)));
    return chunk;
}

Bytes WithChunk(const Bytes& png, const Bytes& chunk, bool last) {
    // Signature (8), then IHDR: length (4), type (4), 13 bytes, CRC (4); IEND is the last 12 bytes.
    const std::size_t at = last ? png.size() - 12 : 8 + 25;
    if (png.size() < 8 + 25 + 12 || std::memcmp(png.data() + 12, "IHDR", 4) != 0) {
        throw std::runtime_error("not a PNG");
    }
    Bytes out(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(at));
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), png.begin() + static_cast<std::ptrdiff_t>(at), png.end());
    return out;
}

} // namespace ovrano
