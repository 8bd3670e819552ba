/*
 * Steps through a JPEG's marker segments by their length fields, without decoding pixels.
 * NextJpegSegment takes one step from an offset and keeps no state, so a caller moves on by
 * passing the previous segment's End(). CountJpegScans does so from offset 2, and after each SOS
 * header it searches the entropy-coded bytes itself, since they have no length field.
 */
#include "payload/image/JpegSegments.h"

#include "payload/image/ByteReader.h"

#include <algorithm>

namespace ovrano {

bool StartsWithJpegSoi(std::span<const std::uint8_t> data) {
    return data.size() >= 2 && data[0] == 0xFF && data[1] == 0xD8;
}

std::optional<JpegSegment> NextJpegSegment(std::span<const std::uint8_t> data, std::size_t pos) {
    // The first test keeps the subtraction from wrapping when pos lies past the end, as it can
    // after a cut-short segment.
    while (pos < data.size() && data.size() - pos >= 4) {
        if (data[pos] != 0xFF) {
            return std::nullopt;
        }
        const std::uint8_t marker = data[pos + 1];
        if (marker == 0xFF) { // fill byte
            ++pos;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        if (marker == kJpegEoi) {
            return std::nullopt;
        }
        JpegSegment segment;
        segment.marker = marker;
        segment.at = pos;
        // A length of 0 or 1 becomes 2, or the subtraction below would wrap to a huge body size.
        segment.length = std::max<std::size_t>(BigEndian16(data.data() + pos + 2), 2);
        const std::size_t available = std::min(segment.length - 2, data.size() - pos - 4);
        segment.body = data.subspan(pos + 4, available);
        return segment;
    }
    return std::nullopt;
}

std::size_t CountJpegScans(std::span<const std::uint8_t> data, std::size_t stopAfter) {
    if (!StartsWithJpegSoi(data)) {
        return 0;
    }
    std::size_t scans = 0;
    std::size_t pos = 2;
    // With a stopAfter of 100, a file of 300 scans gives 101.
    while (scans <= stopAfter) {
        const auto segment = NextJpegSegment(data, pos);
        if (!segment) {
            break;
        }
        pos = segment->End();
        if (segment->marker != kJpegSos) {
            continue;
        }
        ++scans;
        // The scan's data ends at the first 0xFF that a marker byte follows (0x00 is a stuffed 0xFF).
        for (;;) {
            const auto rest = data.subspan(std::min(pos, data.size()));
            pos += static_cast<std::size_t>(std::find(rest.begin(), rest.end(), std::uint8_t{0xFF}) -
                                            rest.begin());
            if (pos + 1 >= data.size()) {
                return scans;
            }
            const std::uint8_t next = data[pos + 1];
            if (next != 0x00 && !(next >= 0xD0 && next <= 0xD7)) {
                // pos stays on the 0xFF, so the next NextJpegSegment call reads this marker.
                break;
            }
            pos += 2;
        }
    }
    return scans;
}

} // namespace ovrano
