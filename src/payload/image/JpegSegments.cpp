#include "payload/image/JpegSegments.h"

#include "payload/image/ByteReader.h"

#include <algorithm>

namespace ovrano {

bool StartsWithJpegSoi(std::span<const std::uint8_t> data) {
    return data.size() >= 2 && data[0] == 0xFF && data[1] == 0xD8;
}

std::optional<JpegSegment> NextJpegSegment(std::span<const std::uint8_t> data, std::size_t pos) {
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
        segment.length = std::max<std::size_t>(BigEndian16(data.data() + pos + 2), 2);
        const std::size_t available = std::min(segment.length - 2, data.size() - pos - 4);
        segment.body = data.subspan(pos + 4, available);
        return segment;
    }
    return std::nullopt;
}

} // namespace ovrano
