// The scans of a JPEG counted from its markers, without decoding it.
#include "payload/image/JpegSegments.h"
#include "support/PictureBytes.h"
#include "support/TestPictures.h"

#include <gtest/gtest.h>
#include <string>

namespace ovrano {

namespace {

// SOI, a progressive frame header, then `scans` scans whose data holds a stuffed 0xFF, a restart
// marker and fill bytes before the next marker, then EOI.
Bytes ScansOf(int scans, bool withEnd = true) {
    Bytes bytes = {0xFF, 0xD8, 0xFF, 0xC2, 0x00, 0x0B, 8, 0, 16, 0, 16, 1, 1, 0x11, 0};
    for (int i = 0; i < scans; ++i) {
        const Bytes scan = {0xFF, 0xDA, 0x00, 0x08, 1,    1,    0x00, 0,    63,  0, // header
                            0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD3, 0x56, 0xFF, 0xFF};
        bytes.insert(bytes.end(), scan.begin(), scan.end());
    }
    if (withEnd) {
        bytes.insert(bytes.end(), {0xFF, 0xD9});
    }
    return bytes;
}

struct ScanCase {
    const char* name;
    Bytes bytes;
    std::size_t stopAfter;
    std::size_t scans;
};

class JpegScans : public testing::TestWithParam<ScanCase> {};

TEST_P(JpegScans, AreCountedFromTheMarkers) {
    const ScanCase& c = GetParam();
    EXPECT_EQ(CountJpegScans(c.bytes, c.stopAfter), c.scans);
}

Bytes Encoded(int flags) {
    Bytes rgb(64 * 48 * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        rgb[i] = static_cast<std::uint8_t>(i * 7);
    }
    return JpegOfPixels(rgb.data(), 64, 48, 3, 90, TJSAMP_420, flags);
}

INSTANTIATE_TEST_SUITE_P(JpegSegments, JpegScans,
                         testing::Values(ScanCase{"Baseline", Encoded(0), 100, 1},
                                         // libjpeg's progression for three components.
                                         ScanCase{"Progressive", Encoded(TJFLAG_PROGRESSIVE), 100, 10},
                                         ScanCase{"StuffingRestartsAndFill", ScansOf(7), 100, 7},
                                         ScanCase{"StopsOncePastTheLimit", ScansOf(520), 100, 101},
                                         ScanCase{"CutShort", ScansOf(3, false), 100, 3},
                                         ScanCase{"NotAJpeg", Bytes{0x89, 'P', 'N', 'G', 0, 0}, 100, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

} // namespace ovrano
