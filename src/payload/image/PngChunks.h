// The chunks of a PNG file walked by their headers, read through `read(offset, span)` (false when the
// bytes cannot be had), so that only the chunks a reader wants are read whole.
#pragma once

#include "payload/image/ByteReader.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <span>

namespace ovrano {

inline constexpr std::uint64_t kPngSignatureBytes = 8;

struct PngChunk {
    std::uint64_t at = 0;     // offset of its length field
    std::uint64_t length = 0; // of its data
    std::array<std::uint8_t, 4> type{};
    bool fits = false; // length, type, data and CRC lie within the file

    bool Is(const char (&name)[5]) const { return std::memcmp(type.data(), name, 4) == 0; }
};

// Calls visit(chunk) for each chunk from the first after the signature, for as long as it returns true
// and the chunk fits in the file of `size` bytes. False when a chunk's header cannot be read.
template <class Read, class Visit> bool WalkPngChunks(std::uint64_t size, Read read, Visit visit) {
    for (std::uint64_t pos = kPngSignatureBytes; pos <= size && size - pos >= 8;) {
        std::array<std::uint8_t, 8> header;
        if (!read(pos, std::span<std::uint8_t>(header))) {
            return false;
        }
        PngChunk chunk;
        chunk.at = pos;
        chunk.length = BigEndian32(header.data());
        std::memcpy(chunk.type.data(), header.data() + 4, 4);
        chunk.fits = chunk.length + 12 <= size - pos;
        if (!visit(chunk) || !chunk.fits) {
            return true;
        }
        pos += chunk.length + 12;
    }
    return true;
}

} // namespace ovrano
