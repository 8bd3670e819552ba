// The segments of a JPEG's head, walked as a decoder reads them: fill bytes before a marker are
// skipped, and so are the markers that carry no length (TEM, RST0 to RST7). Bounded by the data it is
// given; a head cut short yields what it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace ovrano {

inline constexpr std::uint8_t kJpegSof0 = 0xC0;
inline constexpr std::uint8_t kJpegEoi = 0xD9;
inline constexpr std::uint8_t kJpegSos = 0xDA;
inline constexpr std::uint8_t kJpegDri = 0xDD;
inline constexpr std::uint8_t kJpegApp1 = 0xE1;
inline constexpr std::uint8_t kJpegApp14 = 0xEE;

struct JpegSegment {
    std::uint8_t marker = 0;
    std::size_t at = 0; // offset of the marker's 0xFF
    std::size_t length =
        2; // the length field, at least 2: a smaller one counts no bytes, as decoders read it
    std::span<const std::uint8_t> body; // the bytes after the length field that lie within the data

    // The whole body lies within the data.
    bool Whole() const { return body.size() + 2 == length; }
    // Where the next segment begins.
    std::size_t End() const { return at + 2 + length; }
    // A start-of-frame marker: one that holds the picture's size.
    bool IsFrameHeader() const {
        return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    }
};

// Whether the data starts with SOI; the first segment then starts at 2.
bool StartsWithJpegSoi(std::span<const std::uint8_t> data);

// How many scans (SOS segments) the JPEG holds, counted from its markers without decoding: after each
// scan's header its entropy-coded data is skipped to the next marker that is not a restart marker or a
// stuffed zero. Counting stops at EOI, at bytes that start no marker, or once it passes `stopAfter`.
std::size_t CountJpegScans(std::span<const std::uint8_t> data, std::size_t stopAfter);

// The segment that starts at `pos`, or after fill bytes and markers without a length there: nullopt at
// EOI, at a byte that starts no marker, and where the data ends before the segment's length field.
std::optional<JpegSegment> NextJpegSegment(std::span<const std::uint8_t> data, std::size_t pos);

} // namespace ovrano
