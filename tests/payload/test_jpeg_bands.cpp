// A JPEG encoded in bands and joined by restart markers: TurboJPEG reads it, and it holds exactly the
// pixels of the same picture encoded in one piece.
#include "payload/PictureFixtures.h"
#include "payload/image/Decode.h"
#include "payload/image/Encode.h"
#include "payload/image/JpegBands.h"
#include "support/PictureBytes.h"

#include <cstring>
#include <gtest/gtest.h>
#include <png.h>
#include <thread>
#include <turbojpeg.h>

namespace ovrano {

namespace {

// Every 8x8 block differs from its neighbours, so that a wrong DC predictor or a band put in the
// wrong place changes the decoded pixels.
Bytes TexturedRgb(int width, int height) {
    // The cast comes first so that the whole product is computed in std::size_t rather than int.
    Bytes rgb(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            p[0] = static_cast<std::uint8_t>(x * 255 / width);
            p[1] = static_cast<std::uint8_t>(y * 255 / height);
            // Blue is constant inside a block and steps by 37 per block to the right and 91 per
            // block down, modulo 256. Block (1, 0) gets 37 and block (0, 1) gets 91, while red and
            // green are slow ramps across the picture.
            p[2] = static_cast<std::uint8_t>(((x / 8) * 37 + (y / 8) * 91) % 256);
        }
    }
    return rgb;
}

// Encodes only the rows from top to top + rows, as a complete JPEG of its own. The defaults
// matter: bands and their one-piece reference can be compared only if quality, sampling and DCT
// flags are the same.
JpegBytes Compress(const Bytes& rgb, int width, int top, int rows, int subsamp, int quality = 75) {
    tjhandle handle = tjInitCompress();
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // The pitch of 0 tells TurboJPEG that rows are tightly packed. The null buffer makes it
    // allocate the output, which then passes to out.data; a failed call leaves a size of 0.
    const int result = tjCompress2(handle, rgb.data() + static_cast<std::size_t>(top) * width * 3, width, 0,
                                   rows, TJPF_RGB, &buffer, &size, subsamp, quality, TJFLAG_ACCURATEDCT);
    tjDestroy(handle);
    JpegBytes out;
    out.data.reset(buffer);
    out.size = result == 0 ? size : 0;
    return out;
}

// A refused join or failed encoding has null data and becomes an empty vector, so callers can test
// for failure with empty().
Bytes ToBytes(const JpegBytes& jpeg) {
    return jpeg.data ? Bytes(jpeg.data.get(), jpeg.data.get() + jpeg.size) : Bytes{};
}

// Looks for FF DD, the marker that defines a restart interval. Scan data cannot imitate it, since
// there 0xFF is followed by 0x00 or by a restart marker from D0 to D7. Comparing i + 1 with the
// size keeps an empty input from wrapping below zero.
bool HasRestartInterval(const Bytes& jpeg) {
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDD) {
            return true;
        }
    }
    return false;
}

struct JoinCase {
    const char* name;
    int width;
    int height;
    int subsamp;
    int restartRows; // MCU rows per band
};

class JoinBands : public testing::TestWithParam<JoinCase> {};

TEST_P(JoinBands, DecodesToTheOnePieceEncoding) {
    const JoinCase& c = GetParam();
    const Bytes rgb = TexturedRgb(c.width, c.height);
    // A band must end on an MCU boundary. With 4:2:0 an MCU is 16 rows high, so the 40-row case
    // gives bands of 16, 16 and 8 rows; greyscale MCUs have 8 rows, so two of them also make 16.
    const int bandHeight = c.restartRows * tjMCUHeight[c.subsamp];
    std::vector<JpegBytes> bands;
    for (int top = 0; top < c.height; top += bandHeight) {
        bands.push_back(Compress(rgb, c.width, top, std::min(bandHeight, c.height - top), c.subsamp));
        ASSERT_TRUE(bands.back().data);
    }
    // Rounds up, because a partly filled MCU at the right edge is coded too: a width of 37 gives
    // (37 + 15) / 16 = 3.
    const int mcusPerRow = (c.width + tjMCUWidth[c.subsamp] - 1) / tjMCUWidth[c.subsamp];
    const Bytes joined = ToBytes(JoinJpegBands(bands, c.height, c.restartRows, mcusPerRow));
    ASSERT_FALSE(joined.empty());
    EXPECT_TRUE(HasRestartInterval(joined));

    const DecodedJpeg got = DecodeJpegBytes(joined);
    const DecodedJpeg want = DecodeJpegBytes(ToBytes(Compress(rgb, c.width, 0, c.height, c.subsamp)));
    ASSERT_EQ(got.width, c.width);
    ASSERT_EQ(got.height, c.height);
    EXPECT_EQ(got.subsamp, c.subsamp);
    // Equality can be exact because each band starts on an MCU boundary: its blocks cover the same
    // samples as in the one-piece encoding and get the same coefficients.
    EXPECT_TRUE(got.rgb == want.rgb);
}

// The 149-row case needs ten bands and so nine markers between them, which takes the numbering
// through 0 to 7 and back to 0. The names become part of the test names, so they may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Shapes, JoinBands,
                         testing::Values(JoinCase{"whole_bands", 40, 48, TJSAMP_420, 1},
                                         JoinCase{"short_last_band", 37, 40, TJSAMP_420, 1},
                                         JoinCase{"markers_wrap_past_seven", 24, 149, TJSAMP_420, 1},
                                         JoinCase{"two_mcu_rows_a_band", 50, 70, TJSAMP_420, 2},
                                         JoinCase{"greyscale", 30, 45, TJSAMP_GRAY, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each case starts from two matching 16-row bands of a 32x32 picture, which is two 4:2:0 MCUs
// wide, then spoils one thing. The join must return null data rather than a file that decodes
// wrongly.
TEST(JoinBands, RefusesBandsThatDoNotFit) {
    const Bytes rgb = TexturedRgb(32, 32);
    struct Case {
        const char* name;
        std::function<void(std::vector<JpegBytes>&)> damage;
        int mcusPerRow;
    };
    // One set of headers serves the joined file, so a band with other quantisation tables or
    // sampling factors cannot share it. The interval is stored in 16 bits, which one row of 70000
    // MCUs exceeds.
    const Case cases[] = {
        {"other quality", [&](auto& b) { b[1] = Compress(rgb, 32, 16, 16, TJSAMP_420, 90); }, 2},
        {"other sampling", [&](auto& b) { b[1] = Compress(rgb, 32, 16, 16, TJSAMP_444); }, 2},
        {"cut short", [](auto& b) { b[1].size /= 2; }, 2},
        {"no band", [](auto& b) { b.clear(); }, 2},
        {"interval over 65535 MCUs", [](auto&) {}, 70000},
    };
    for (const Case& c : cases) {
        std::vector<JpegBytes> bands;
        bands.push_back(Compress(rgb, 32, 0, 16, TJSAMP_420));
        bands.push_back(Compress(rgb, 32, 16, 16, TJSAMP_420));
        c.damage(bands);
        EXPECT_FALSE(JoinJpegBands(bands, 32, 1, c.mcusPerRow).data) << c.name;
    }
}

// Bands on several threads against one piece on this one, through the same band encoder.
TEST(EncodeInBands, SameFileWhateverTheThreadCount) {
    const int width = 1000;
    const int height = 1013; // above kBandsFromPixels, with a short last band
    const Bytes rgb = TexturedRgb(width, height);
    // The first argument is ignored, since Compress opens and closes its own TurboJPEG handle on
    // each call. The lambda only reads shared data, so several threads may run it at once.
    auto encode = [&](void*, int top, int rows) { return Compress(rgb, width, top, rows, TJSAMP_420); };
    // With one thread the result carries no restart interval, as the check after the loop
    // confirms, which makes it the reference for the banded files.
    const Bytes one = ToBytes(EncodeInBands(width, height, 16, 16, encode, 1));
    for (unsigned threads : {2u, 3u, 7u}) {
        const Bytes banded = ToBytes(EncodeInBands(width, height, 16, 16, encode, threads));
        ASSERT_TRUE(HasRestartInterval(banded)) << threads;
        const DecodedJpeg got = DecodeJpegBytes(banded);
        ASSERT_EQ(got.height, height);
        EXPECT_TRUE(got.rgb == DecodeJpegBytes(one).rgb) << threads;
    }
    EXPECT_FALSE(HasRestartInterval(one));

    // Only the band at the top succeeds. The result must then be empty as a whole, not a file
    // holding just the good band.
    auto failing = [&](void*, int top, int rows) {
        return top == 0 ? Compress(rgb, width, top, rows, TJSAMP_420) : JpegBytes{};
    };
    EXPECT_FALSE(EncodeInBands(width, height, 16, 16, failing, 2).data);
}

// A picture delivered a band at a time, with rows far apart so that it takes many bands and every slot is
// used again: the same pixels as in one piece whatever the thread count, the bands filled in order,
// and a filler or encoder that fails stops it.
TEST(EncodeStreamed, ManyBandsDecodeToTheOnePieceEncoding) {
    const int width = 1000;
    const int height = 1013;
    const Bytes rgb = TexturedRgb(width, height);
    // Each row takes 3000 bytes of pixels and 100000 of padding. At 16 rows a band the picture
    // needs 64 bands, numbered 0 to 63, the last holding 1013 - 1008 = 5 rows.
    const std::size_t stride = std::size_t{width} * 3 + 100'000; // one MCU row a band
    const PlaneShape shape{stride, 1};
    const DecodedJpeg want = DecodeJpegBytes(ToBytes(Compress(rgb, width, 0, height, TJSAMP_420)));

    struct Case {
        const char* name;
        unsigned threads;
        int failingFill;   // band whose filling fails, or -1
        int failingEncode; // band whose encoding fails, or -1
    };
    const Case cases[] = {
        {"one thread", 1, -1, -1},      {"two threads", 2, -1, -1},   {"five threads", 5, -1, -1},
        {"filler fails", 2, 17, -1},    {"encoder fails", 2, -1, 30}, {"last band fails", 3, -1, 63},
        {"first fill fails", 1, 0, -1},
    };
    for (const Case& c : cases) {
        // fill updates these two without a lock, so its calls must not overlap. nextTop is where
        // the next band has to begin.
        int nextTop = 0;
        bool inOrder = true;
        auto fill = [&](const BandPlanes& band, int top, int rows) {
            inOrder &= top == nextTop && band.strides[0] == stride;
            nextTop = top + rows;
            for (int y = 0; y < rows; ++y) {
                // Copies just the pixels of a row and leaves the padding behind them alone. The
                // std::size_t{0} lifts the index arithmetic out of int before it is multiplied.
                std::memcpy(band.rows[0] + y * stride, &rgb[(std::size_t{0} + top + y) * width * 3],
                            std::size_t{width} * 3);
            }
            // Since a band is one MCU row of 16 lines, top / 16 is its number: failingFill 17 hits
            // the band at row 272. With -1 no band matches.
            return top / 16 != c.failingFill;
        };
        // May run on worker threads, so it writes only to its own locals. The compressor belongs
        // to the caller and is not destroyed here; the wide row distance is passed on as the
        // pitch.
        auto encode = [&](void* compressor, const BandPlanes& band, int top, int rows) {
            unsigned char* buffer = nullptr;
            unsigned long size = 0;
            const int result =
                tjCompress2(compressor, band.rows[0], width, static_cast<int>(band.strides[0]), rows,
                            TJPF_RGB, &buffer, &size, TJSAMP_420, 75, TJFLAG_ACCURATEDCT);
            JpegBytes out;
            // out takes the buffer before success is checked, so a band that is refused on purpose
            // still releases it.
            out.data.reset(buffer);
            out.size = size;
            // The std::move is needed because a conditional expression would otherwise copy out.
            return result == 0 && top / 16 != c.failingEncode ? std::move(out) : JpegBytes{};
        };
        const Bytes jpeg =
            ToBytes(EncodeStreamed(width, height, 16, 16, {&shape, 1}, fill, encode, c.threads));
        EXPECT_TRUE(inOrder) << c.name;
        // After a failure nothing may be returned, not even the bands already done. How far
        // filling got is left open, so the checks on nextTop and the pixels are skipped.
        if (c.failingFill >= 0 || c.failingEncode >= 0) {
            EXPECT_TRUE(jpeg.empty()) << c.name;
            continue;
        }
        EXPECT_EQ(nextTop, height) << c.name;
        // Unlike EncodeInBands with one thread, the streamed file has a restart interval in the
        // one-thread case too.
        EXPECT_TRUE(HasRestartInterval(jpeg)) << c.name;
        const DecodedJpeg got = DecodeJpegBytes(jpeg);
        ASSERT_EQ(got.height, height) << c.name;
        EXPECT_TRUE(got.rgb == want.rgb) << c.name;
    }
}

Bytes JpegOf(const Bytes& rgb, int width, int height, int subsamp) {
    return ToBytes(Compress(rgb, width, 0, height, subsamp, 95));
}

Bytes BottomUpBmpOf(const Bytes& rgb, int width, int height) {
    BmpParts parts = Bmp(40, width, height, 24);
    parts.pixelData = PackBmpRows(width, height, 24, false, [&](int x, int y) {
        const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
        // A 24-bit BMP stores blue first, so blue goes into the lowest byte: RGB (1, 2, 3) becomes
        // 0x010203.
        return std::uint32_t{p[2]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[0]} << 16;
    });
    return BuildBmp(parts);
}

// A 4:2:0 JPEG transcoded in one piece through its YUV planes.
Bytes TranscodeInOnePiece(const Bytes& jpeg, int width, int height) {
    std::array<Bytes, 3> planes;
    std::array<unsigned char*, 3> pointers{};
    std::array<int, 3> strides{};
    for (int i = 0; i < 3; ++i) {
        // Using the plane width as stride packs the planes tightly. For 1100x957 luma is 1100x958,
        // padded to an even height, and each chroma plane is 550x479.
        strides[i] = tjPlaneWidth(i, width, TJSAMP_420);
        planes[i].resize(static_cast<std::size_t>(strides[i]) * tjPlaneHeight(i, height, TJSAMP_420));
        pointers[i] = planes[i].data();
    }
    tjhandle decompressor = tjInitDecompress();
    // Staying in YUV avoids colour conversion and chroma resampling, either of which would add
    // rounding and rule out an exact comparison.
    tjDecompressToYUVPlanes(decompressor, jpeg.data(), jpeg.size(), pointers.data(), width, strides.data(),
                            height, TJFLAG_ACCURATEDCT);
    tjDestroy(decompressor);
    tjhandle compressor = tjInitCompress();
    std::array<const unsigned char*, 3> sources{pointers[0], pointers[1], pointers[2]};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    tjCompressFromYUVPlanes(compressor, sources.data(), width, strides.data(), height, TJSAMP_420, &buffer,
                            &size, 75, TJFLAG_ACCURATEDCT);
    tjDestroy(compressor);
    const Bytes out(buffer, buffer + size);
    tjFree(buffer);
    return out;
}

// Every road of the payload encoder on a picture large enough for bands: the file decodes to the
// pixels of the same source encoded in one piece: exactly for packed rows and 4:2:0 planes, within
// the rounding of the chroma filter or the luma road where the encoder transcodes other JPEGs.
TEST(EncodeInBands, EveryRoadKeepsRowsInPlace) {
    const int width = 1100;
    const int height = 957;
    const Bytes rgb = TexturedRgb(width, height);
    // subsamp is the sampling used for the reference file: the 4:4:4 source is compared with a
    // 4:2:0 encoding, the grey one stays grey. maxMeanError limits the mean absolute difference
    // per colour sample.
    struct Road {
        const char* name;
        Bytes file;
        int subsamp;
        double maxMeanError;
    };
    const Road roads[] = {
        {"JPEG 4:2:0", JpegOf(rgb, width, height, TJSAMP_420), TJSAMP_420, 0.0},
        {"JPEG 4:4:4", JpegOf(rgb, width, height, TJSAMP_444), TJSAMP_420, 2.0},
        {"JPEG grey", JpegOf(rgb, width, height, TJSAMP_GRAY), TJSAMP_GRAY, 2.0},
        {"PNG", MakePngFromRgb(rgb, width, height), TJSAMP_420, 0.0},
        {"BMP bottom-up", BottomUpBmpOf(rgb, width, height), TJSAMP_420, 0.0},
        {"BMP top-down", BmpBytes(width, height, rgb.data()), TJSAMP_420, 0.0},
    };
    for (const Road& road : roads) {
        const auto source = DecodeImage(road.file.data(), road.file.size());
        ASSERT_TRUE(source) << road.name;
        const Bytes jpeg = EncodeAsJpeg(road.file.data(), road.file.size());
        const DecodedJpeg got = DecodeJpegBytes(jpeg);
        ASSERT_EQ(got.width, width) << road.name;
        ASSERT_EQ(got.height, height) << road.name;
        // hardware_concurrency can return 1, or 0 when unknown, and then a single piece without
        // restart markers is acceptable.
        if (std::thread::hardware_concurrency() > 1) {
            EXPECT_TRUE(HasRestartInterval(jpeg)) << road.name;
        }
        // The reference starts from the decoded source rather than from rgb, so losses of the
        // source JPEG itself do not count as errors. The 4:2:0 JPEG instead needs the plane
        // transcode to match exactly.
        const DecodedJpeg want =
            std::string(road.name) == "JPEG 4:2:0"
                ? DecodeJpegBytes(TranscodeInOnePiece(road.file, width, height))
                : DecodeJpegBytes(ToBytes(Compress(source->pixels, width, 0, height, road.subsamp)));
        ASSERT_EQ(want.rgb.size(), got.rgb.size());
        double error = 0;
        for (std::size_t i = 0; i < got.rgb.size(); ++i) {
            error += std::abs(int{got.rgb[i]} - int{want.rgb[i]});
        }
        // With a limit of 0.0 a single differing sample among the 3158100 is enough to fail.
        EXPECT_LE(error / static_cast<double>(got.rgb.size()), road.maxMeanError) << road.name;
    }
}

} // namespace

} // namespace ovrano
