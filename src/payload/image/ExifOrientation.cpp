// Bounded readers of the Exif orientation tag; see ExifOrientation.h.
#include "payload/image/ExifOrientation.h"

#include "payload/image/ByteReader.h"
#include "payload/image/JpegSegments.h"
#include "payload/image/PngChunks.h"

#include <cstring>
#include <new>
#include <span>
#include <vector>
#include <zlib.h>

namespace ovrano {

namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kTypeShort = 3;
constexpr std::size_t kTiffHeaderSize = 8;
constexpr std::size_t kIfdEntrySize = 12;

constexpr std::uint8_t kExifPrefix[] = {'E', 'x', 'i', 'f', 0, 0};

bool StartsWith(const std::uint8_t* data, std::size_t size, const std::uint8_t* prefix, std::size_t length) {
    return size >= length && std::memcmp(data, prefix, length) == 0;
}

// Reads 16 and 32-bit values in the byte order that the TIFF header names.
struct ByteOrder {
    bool little = true;
    std::uint16_t U16(const std::uint8_t* p) const { return little ? LittleEndian16(p) : BigEndian16(p); }
    std::uint32_t U32(const std::uint8_t* p) const { return little ? LittleEndian32(p) : BigEndian32(p); }
};

} // namespace

Orientation ReadExifOrientation(const std::uint8_t* tiff, std::size_t size) {
    if (size < kTiffHeaderSize) {
        return Orientation::Upright;
    }
    ByteOrder order;
    if (tiff[0] == 'I' && tiff[1] == 'I') {
        order.little = true;
    } else if (tiff[0] == 'M' && tiff[1] == 'M') {
        order.little = false;
    } else {
        return Orientation::Upright;
    }
    if (order.U16(tiff + 2) != 42) {
        return Orientation::Upright;
    }
    const std::uint32_t ifd = order.U32(tiff + 4);
    if (ifd < kTiffHeaderSize || ifd > size - 2) {
        return Orientation::Upright;
    }
    // Entries that the data cuts off are not read; those before them still count.
    const std::size_t declared = order.U16(tiff + ifd);
    const std::size_t fitting = (size - ifd - 2) / kIfdEntrySize;
    const std::uint8_t* entry = tiff + ifd + 2;
    for (std::size_t i = 0; i < declared && i < fitting; ++i, entry += kIfdEntrySize) {
        if (order.U16(entry) != kOrientationTag) {
            continue;
        }
        // A SHORT of count 1 lies in the first two bytes of the entry's value field.
        if (order.U16(entry + 2) != kTypeShort || order.U32(entry + 4) != 1) {
            return Orientation::Upright;
        }
        const std::uint16_t value = order.U16(entry + 8);
        return value >= 1 && value <= 8 ? static_cast<Orientation>(value) : Orientation::Upright;
    }
    return Orientation::Upright;
}

Orientation ReadJpegOrientation(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (!StartsWithJpegSoi(bytes)) {
        return Orientation::Upright;
    }
    for (auto segment = NextJpegSegment(bytes, 2); segment && segment->marker != kJpegSos && segment->Whole();
         segment = NextJpegSegment(bytes, segment->End())) {
        const std::span<const std::uint8_t> body = segment->body;
        if (segment->marker == kJpegApp1 &&
            StartsWith(body.data(), body.size(), kExifPrefix, sizeof kExifPrefix)) {
            return ReadExifOrientation(body.data() + sizeof kExifPrefix, body.size() - sizeof kExifPrefix);
        }
    }
    return Orientation::Upright;
}

namespace {

// The orientation in an eXIf chunk that lies within the file, when its CRC is right.
template <class Read> Orientation ReadExifChunk(const PngChunk& found, Read read) {
    const auto length = static_cast<std::size_t>(found.length);
    std::vector<std::uint8_t> chunk; // type, data, CRC
    try {
        chunk.resize(length + 8);
    } catch (const std::bad_alloc&) {
        return Orientation::Upright;
    }
    if (!read(found.at + 4, std::span<std::uint8_t>(chunk))) {
        return Orientation::Upright;
    }
    const std::uint8_t* body = chunk.data() + 4;
    const uLong crc = crc32_z(crc32(0L, Z_NULL, 0), chunk.data(), std::size_t{4} + length);
    if (crc != BigEndian32(body + length)) {
        return Orientation::Upright;
    }
    // Some writers keep the JPEG segment's "Exif\0\0" before the TIFF header.
    if (StartsWith(body, length, kExifPrefix, sizeof kExifPrefix)) {
        return ReadExifOrientation(body + sizeof kExifPrefix, length - sizeof kExifPrefix);
    }
    return ReadExifOrientation(body, length);
}

// The orientation in the eXIf chunk of a PNG of `size` bytes, whose bytes `read(offset, out)` copies
// (false when it cannot). Only chunk headers and the eXIf chunk are read.
template <class Read> Orientation PngOrientation(std::uint64_t size, Read read) {
    constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::uint8_t signature[sizeof kSignature];
    if (size < sizeof kSignature || !read(0, signature) ||
        std::memcmp(signature, kSignature, sizeof kSignature) != 0) {
        return Orientation::Upright;
    }
    Orientation orientation = Orientation::Upright;
    WalkPngChunks(size, read, [&](const PngChunk& chunk) {
        if (!chunk.fits || chunk.Is("IEND")) {
            return false;
        }
        if (chunk.Is("eXIf")) {
            orientation = ReadExifChunk(chunk, read);
            return false;
        }
        return true;
    });
    return orientation;
}

} // namespace

Orientation ReadPngOrientation(const std::uint8_t* data, std::size_t size) {
    // Every read lies within `size`.
    return PngOrientation(size, [data](std::uint64_t offset, std::span<std::uint8_t> out) {
        std::memcpy(out.data(), data + offset, out.size());
        return true;
    });
}

Orientation ReadPngOrientation(ReadableFile& file) {
    return PngOrientation(file.Size(), [&file](std::uint64_t offset, std::span<std::uint8_t> out) {
        return file.ReadAt(offset, out) == FsStatus::kOk;
    });
}

Orientation ReadWebpOrientation(const std::uint8_t* data, std::size_t size) {
    // "RIFF", the RIFF size, "WEBP", then chunks: a four-letter name, a little-endian size, the data
    // and a pad byte after an odd size.
    constexpr std::size_t kRiffHeader = 12;
    constexpr std::size_t kChunkHeader = 8;
    if (size < kRiffHeader || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WEBP", 4) != 0) {
        return Orientation::Upright;
    }
    std::size_t at = kRiffHeader;
    while (size - at >= kChunkHeader) {
        const std::uint64_t length = LittleEndian32(data + at + 4);
        const std::size_t body = at + kChunkHeader;
        if (length > size - body) {
            return Orientation::Upright;
        }
        if (std::memcmp(data + at, "EXIF", 4) == 0) {
            const std::uint8_t* tiff = data + body;
            auto tiffSize = static_cast<std::size_t>(length);
            if (StartsWith(tiff, tiffSize, kExifPrefix, sizeof kExifPrefix)) {
                tiff += sizeof kExifPrefix;
                tiffSize -= sizeof kExifPrefix;
            }
            return ReadExifOrientation(tiff, tiffSize);
        }
        at = body + static_cast<std::size_t>(length + (length & 1));
        if (at > size) {
            return Orientation::Upright;
        }
    }
    return Orientation::Upright;
}

} // namespace ovrano
