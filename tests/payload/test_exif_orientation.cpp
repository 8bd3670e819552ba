// The orientation tag: its readers on well-formed and damaged data, the plane turns, and the payload
// of a tagged picture, which must be the picture as photo viewers show it.
#include "payload/ExifFixtures.h"
#include "payload/FormatFixtures.h"
#include "payload/image/Codecs.h"
#include "payload/image/Encode.h"
#include "payload/image/ExifOrientation.h"
#include "payload/image/JpegWriter.h"
#include "payload/image/PlaneTransform.h"
#include "payload/image/TurnedJpeg.h"
#include "support/PictureBytes.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

namespace ovrano {

namespace {

constexpr Orientation kAllOrientations[] = {
    Orientation::Upright,    Orientation::Mirrored, Orientation::Turned180,   Orientation::Flipped,
    Orientation::Transposed, Orientation::Turned90, Orientation::Transversed, Orientation::Turned270,
};

// Where the shown pixel (x, y) of a picture shown `width` by `height` lies in the stored one, from
// the tag's definition: 6 shows the stored first row as the rightmost column, 8 as the leftmost one
// from the bottom up, 5 and 7 are those mirrored.
std::array<int, 2> StoredPosition(Orientation o, int x, int y, int width, int height) {
    switch (o) {
    case Orientation::Upright:
        return {x, y};
    case Orientation::Mirrored:
        return {width - 1 - x, y};
    case Orientation::Turned180:
        return {width - 1 - x, height - 1 - y};
    case Orientation::Flipped:
        return {x, height - 1 - y};
    case Orientation::Transposed:
        return {y, x};
    case Orientation::Turned90:
        return {y, width - 1 - x};
    case Orientation::Transversed:
        return {height - 1 - y, width - 1 - x};
    case Orientation::Turned270:
        return {height - 1 - y, x};
    }
    return {x, y};
}

// ---- The TIFF reader ----

struct TiffCase {
    std::string name;
    TiffFields fields;
    std::size_t keep = SIZE_MAX; // bytes kept of the TIFF structure
    Orientation expected;
};

std::ostream& operator<<(std::ostream& out, const TiffCase& c) {
    return out << c.name;
}

std::vector<TiffCase> TiffCases() {
    std::vector<TiffCase> cases;
    for (bool big : {false, true}) {
        const std::string order = big ? "big_endian_" : "little_endian_";
        for (std::uint16_t v = 1; v <= 8; ++v) {
            cases.push_back({order + std::to_string(v),
                             {.bigEndian = big, .value = v},
                             SIZE_MAX,
                             static_cast<Orientation>(v)});
        }
        cases.push_back({order + "value_0", {.bigEndian = big, .value = 0}, SIZE_MAX, Orientation::Upright});
        cases.push_back({order + "value_9", {.bigEndian = big, .value = 9}, SIZE_MAX, Orientation::Upright});
        cases.push_back(
            {order + "value_0x0600", {.bigEndian = big, .value = 0x0600}, SIZE_MAX, Orientation::Upright});
    }
    // The tag's entry is the IFD's second: it spans bytes 22 to 33 of the structure.
    const std::vector<TiffCase> damaged = {
        {"no_tag", {.withOrientation = false}, SIZE_MAX, Orientation::Upright},
        {"long_instead_of_short", {.type = 4, .value = 6}, SIZE_MAX, Orientation::Upright},
        {"count_two", {.count = 2, .value = 6}, SIZE_MAX, Orientation::Upright},
        {"count_zero", {.count = 0, .value = 6}, SIZE_MAX, Orientation::Upright},
        {"wrong_magic", {.magic = 43, .value = 6}, SIZE_MAX, Orientation::Upright},
        {"ifd_past_the_end", {.ifdOffset = 4000, .value = 6}, SIZE_MAX, Orientation::Upright},
        {"ifd_offset_wraps", {.ifdOffset = 0xFFFFFFFF, .value = 6}, SIZE_MAX, Orientation::Upright},
        {"ifd_inside_the_header", {.ifdOffset = 2, .value = 6}, SIZE_MAX, Orientation::Upright},
        {"ifd_on_its_last_two_bytes", {.ifdOffset = 60, .value = 6}, SIZE_MAX, Orientation::Upright},
        {"no_entries", {.entryCount = 0, .value = 6}, SIZE_MAX, Orientation::Upright},
        {"tag_beyond_the_count", {.entryCount = 1, .value = 6}, SIZE_MAX, Orientation::Upright},
        {"count_beyond_the_data", {.entryCount = 0xFFFF, .value = 6}, SIZE_MAX, Orientation::Turned90},
        {"cut_in_the_header", {.value = 6}, 7, Orientation::Upright},
        {"cut_before_the_entries", {.value = 6}, 10, Orientation::Upright},
        {"cut_in_the_tag", {.value = 6}, 33, Orientation::Upright},
        {"cut_after_the_tag", {.value = 6}, 34, Orientation::Turned90},
        {"empty", {.value = 6}, 0, Orientation::Upright},
    };
    cases.insert(cases.end(), damaged.begin(), damaged.end());
    return cases;
}

class TiffReader : public testing::TestWithParam<TiffCase> {};

TEST_P(TiffReader, ReadsTheTagOrFallsBackToUpright) {
    const TiffCase& c = GetParam();
    Bytes tiff = BuildTiff(c.fields);
    tiff.resize(std::min(tiff.size(), c.keep));
    // A copy of exactly the kept bytes on the heap, so that a read past them shows under a sanitizer.
    const auto exact = std::make_unique<std::uint8_t[]>(tiff.size());
    std::copy(tiff.begin(), tiff.end(), exact.get());
    EXPECT_EQ(ReadExifOrientation(exact.get(), tiff.size()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, TiffReader, testing::ValuesIn(TiffCases()),
                         [](const auto& info) { return info.param.name; });

TEST(TiffReader, ByteOrderMarksOtherThanIIOrMMAreRefused) {
    for (const char* mark : {"IM", "MI", "ii", "\0\0"}) {
        Bytes tiff = BuildTiff(6);
        tiff[0] = static_cast<std::uint8_t>(mark[0]);
        tiff[1] = static_cast<std::uint8_t>(mark[1]);
        EXPECT_EQ(ReadExifOrientation(tiff.data(), tiff.size()), Orientation::Upright) << mark;
    }
}

// ---- Finding the tag in a JPEG and a PNG ----

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t to) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

struct FileCase {
    std::string name;
    Bytes file;
    Orientation expected;
};

std::ostream& operator<<(std::ostream& out, const FileCase& c) {
    return out << c.name;
}

const Quadrants kSmall{16, 16, {Rgb{200, 30, 60}, Rgb{20, 180, 90}, Rgb{40, 60, 220}, Rgb{250, 240, 10}}};

std::vector<FileCase> JpegCases() {
    const Bytes jpeg = MakeJpeg(kSmall, TJSAMP_420);
    const Bytes soi = Slice(jpeg, 0, 2);
    const Bytes rest = Slice(jpeg, 2, jpeg.size());
    const std::size_t afterJfif = 4 + (std::size_t{jpeg[4]} << 8 | jpeg[5]);
    const Bytes exif6 = ExifSegment(BuildTiff(6, true));
    const Bytes exif3 = ExifSegment(BuildTiff(3));
    const std::string ns = "http://ns.adobe.com/xap/1.0/";
    Bytes xmp{0xFF, 0xE1, 0, static_cast<std::uint8_t>(2 + ns.size() + 1)};
    xmp.insert(xmp.end(), ns.begin(), ns.end());
    xmp.push_back(0);
    Bytes overlong = exif6;
    overlong[2] = 0xFF;
    Bytes belowTwo = exif6;
    belowTwo[2] = 0, belowTwo[3] = 1;
    return {
        {"right_after_soi", Concat({soi, exif6, rest}), Orientation::Turned90},
        {"after_jfif", Concat({Slice(jpeg, 0, afterJfif), exif3, Slice(jpeg, afterJfif, jpeg.size())}),
         Orientation::Turned180},
        {"after_an_xmp_segment", Concat({soi, xmp, exif6, rest}), Orientation::Turned90},
        {"first_of_two", Concat({soi, exif6, exif3, rest}), Orientation::Turned90},
        {"after_a_fill_byte", Concat({soi, Bytes{0xFF}, exif6, rest}), Orientation::Turned90},
        {"untagged", jpeg, Orientation::Upright},
        {"after_the_scan",
         Concat({Slice(jpeg, 0, jpeg.size() - 2), exif6, Slice(jpeg, jpeg.size() - 2, jpeg.size())}),
         Orientation::Upright},
        {"segment_past_the_end", Concat({soi, overlong, rest}), Orientation::Upright},
        {"length_below_two", Concat({soi, belowTwo, exif6, rest}), Orientation::Upright},
        {"file_ends_in_the_segment", Concat({soi, Slice(exif6, 0, 30)}), Orientation::Upright},
        {"no_start_of_image", Concat({Bytes{0xFF, 0xD9}, exif6, rest}), Orientation::Upright},
    };
}

class JpegTag : public testing::TestWithParam<FileCase> {};

TEST_P(JpegTag, IsFoundOrTakenAsUpright) {
    const Bytes& file = GetParam().file;
    const auto exact = std::make_unique<std::uint8_t[]>(file.size());
    std::copy(file.begin(), file.end(), exact.get());
    EXPECT_EQ(ReadJpegOrientation(exact.get(), file.size()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, JpegTag, testing::ValuesIn(JpegCases()),
                         [](const auto& info) { return info.param.name; });

std::vector<FileCase> PngCases() {
    Bytes rgb(16 * 16 * 3, 128);
    const Bytes png = MakePngFromRgb(rgb, 16, 16);
    const Bytes tiff6 = BuildTiff(6);
    const Bytes chunk6 = PngChunk("eXIf", tiff6);
    Bytes badCrc = chunk6;
    badCrc.back() ^= 1;
    Bytes overlong = chunk6;
    overlong[0] = 0xFF; // a length that wraps a 32-bit sum with the chunk's position
    const Bytes prefixed = PngChunk("eXIf", Concat({Bytes{'E', 'x', 'i', 'f', 0, 0}, BuildTiff(8, true)}));
    return {
        {"after_ihdr", WithChunk(png, chunk6), Orientation::Turned90},
        {"big_endian", WithChunk(png, PngChunk("eXIf", BuildTiff(7, true))), Orientation::Transversed},
        {"after_the_image_data", WithChunk(png, chunk6, true), Orientation::Turned90},
        {"with_the_jpeg_prefix", WithChunk(png, prefixed), Orientation::Turned270},
        {"untagged", png, Orientation::Upright},
        {"bad_crc", WithChunk(png, badCrc), Orientation::Upright},
        {"length_past_the_end", WithChunk(png, overlong), Orientation::Upright},
        {"file_ends_in_the_chunk", Slice(WithChunk(png, chunk6), 0, 33 + 20), Orientation::Upright},
        {"damaged_tiff", WithChunk(png, PngChunk("eXIf", Slice(tiff6, 0, 30))), Orientation::Upright},
    };
}

class PngTag : public testing::TestWithParam<FileCase> {};

TEST_P(PngTag, IsFoundOrTakenAsUpright) {
    const Bytes& file = GetParam().file;
    const auto exact = std::make_unique<std::uint8_t[]>(file.size());
    std::copy(file.begin(), file.end(), exact.get());
    EXPECT_EQ(ReadPngOrientation(exact.get(), file.size()), GetParam().expected);
    MemoryFile asFile(file);
    EXPECT_EQ(ReadPngOrientation(asFile), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PngTag, testing::ValuesIn(PngCases()),
                         [](const auto& info) { return info.param.name; });

// ---- Turning planes ----

// Every orientation, whole and in bands of 3 and 16 rows (so that a band's first row counts), for one
// and three bytes a sample, on a plane with padding in its rows and sides that are no multiple of 8
// or 16, so that blocks of samples and the samples left over at the edges both count.
TEST(CopyShownRows, PlacesEverySampleWhereTheTagSays) {
    const int width = 37, height = 21;
    for (int bytes : {1, 3}) {
        const std::ptrdiff_t stride = (width + 2) * bytes;
        Bytes stored(static_cast<std::size_t>(stride) * height, 0xEE);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                for (int b = 0; b < bytes; ++b) {
                    stored[y * stride + x * bytes + b] =
                        static_cast<std::uint8_t>((y * width + x + 80 * b) % 251);
                }
            }
        }
        const PlaneView plane{stored.data(), width, height, stride, bytes};
        for (Orientation o : kAllOrientations) {
            const int shownWidth = ShownWidth(plane, o);
            const int shownHeight = ShownHeight(plane, o);
            ASSERT_EQ(shownWidth, SwapsAxes(o) ? height : width);
            const std::ptrdiff_t outStride = shownWidth * bytes;
            for (int band : {shownHeight, 3, 16}) {
                Bytes shown(static_cast<std::size_t>(outStride) * shownHeight, 0);
                for (int first = 0; first < shownHeight; first += band) {
                    CopyShownRows(plane, o, first, std::min(band, shownHeight - first),
                                  shown.data() + first * outStride, outStride);
                }
                for (int y = 0; y < shownHeight; ++y) {
                    for (int x = 0; x < shownWidth; ++x) {
                        const auto [sx, sy] = StoredPosition(o, x, y, shownWidth, shownHeight);
                        for (int b = 0; b < bytes; ++b) {
                            ASSERT_EQ(shown[y * outStride + x * bytes + b],
                                      stored[sy * stride + sx * bytes + b])
                                << "orientation " << static_cast<int>(o) << ", band " << band << ", bytes "
                                << bytes << ", at " << x << "," << y;
                        }
                    }
                }
            }
        }
    }
}

// ---- The payload of a tagged picture ----

// The picture as it must be shown: quadrants of four colours, by default wider than high, with sides
// that fill no whole MCU, so that an edge lost or moved by the turn shows.
struct Shown {
    int width = 45;
    int height = 30;
    int QuadrantAt(int x, int y) const { return (x >= width / 2 ? 1 : 0) + (y >= height / 2 ? 2 : 0); }
};
constexpr std::array<Rgb, 4> kColours{Rgb{200, 40, 40}, Rgb{40, 190, 60}, Rgb{50, 60, 210},
                                      Rgb{235, 225, 30}};
constexpr std::array<Rgb, 4> kGreys{Rgb{30, 30, 30}, Rgb{100, 100, 100}, Rgb{170, 170, 170},
                                    Rgb{240, 240, 240}};

// RGB rows of the stored picture that shows as `shown` under `o`.
Bytes StoredRgb(Orientation o, const std::array<Rgb, 4>& colours, int& width, int& height, Shown shown = {}) {
    width = SwapsAxes(o) ? shown.height : shown.width;
    height = SwapsAxes(o) ? shown.width : shown.height;
    Bytes rgb(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < shown.height; ++y) {
        for (int x = 0; x < shown.width; ++x) {
            const auto [sx, sy] = StoredPosition(o, x, y, shown.width, shown.height);
            const Rgb& c = colours[shown.QuadrantAt(x, y)];
            std::copy(c.begin(), c.end(), rgb.begin() + (static_cast<std::ptrdiff_t>(sy) * width + sx) * 3);
        }
    }
    return rgb;
}

// Every pixel (every `step`th on each axis) but those within 3 of a border between quadrants, where
// JPEG blurs the colours; the picture's own edges are checked. Quality 75 moves saturated colours by
// up to 29 on the upright road too; a wrong turn moves them by 70 and more.
void ExpectQuadrants(const DecodedJpeg& out, const std::array<Rgb, 4>& colours, Shown shown, int step = 1) {
    ASSERT_EQ(out.width, shown.width);
    ASSERT_EQ(out.height, shown.height);
    for (int y = 0; y < shown.height; y += (y + step < shown.height ? step : 1)) {
        for (int x = 0; x < shown.width; x += (x + step < shown.width ? step : 1)) {
            if (std::abs(x - shown.width / 2) < 4 || std::abs(y - shown.height / 2) < 4) {
                continue;
            }
            const Rgb got = out.At(x, y);
            ASSERT_TRUE(Near(got, colours[shown.QuadrantAt(x, y)], 32))
                << "at " << x << "," << y << ": " << int{got[0]} << " " << int{got[1]} << " " << int{got[2]};
        }
    }
}

// A CMYK JPEG takes the road through an RGB frame, as a PNG does, but from the JPEG side. A WebP
// carries the tag in its EXIF chunk, a TIFF as its own tag; a HEIF says it with irot and imir boxes.
enum class Source { Jpeg420, Jpeg444, JpegGrey, JpegCmyk, Png, Webp, Tiff, Heif };

struct TurnCase {
    Source source;
    Orientation orientation;
};

std::string Name(const TurnCase& c) {
    static const char* const names[] = {"jpeg420", "jpeg444",   "jpeg_grey", "jpeg_cmyk",
                                        "png",     "webp_exif", "tiff",      "heif"};
    return std::string(names[static_cast<int>(c.source)]) + "_" +
           std::to_string(static_cast<int>(c.orientation));
}

std::ostream& operator<<(std::ostream& out, const TurnCase& c) {
    return out << Name(c);
}

Bytes TaggedPicture(const TurnCase& c) {
    int width = 0, height = 0;
    const Bytes rgb =
        StoredRgb(c.orientation, c.source == Source::JpegGrey ? kGreys : kColours, width, height);
    const Bytes tiff = BuildTiff(static_cast<std::uint16_t>(c.orientation), c.source == Source::Jpeg444);
    switch (c.source) {
    case Source::Jpeg420:
    case Source::Jpeg444:
    case Source::JpegGrey: {
        const int subsamp = c.source == Source::Jpeg420   ? TJSAMP_420
                            : c.source == Source::Jpeg444 ? TJSAMP_444
                                                          : TJSAMP_GRAY;
        return WithSegmentAfterSoi(MakeJpegFromRgb(rgb, width, height, subsamp, 95), ExifSegment(tiff));
    }
    case Source::JpegCmyk: {
        // TurboJPEG's CMYK is Adobe's inverted form: the channels hold R, G and B under no black.
        Bytes cmyk;
        for (std::size_t i = 0; i < rgb.size(); i += 3) {
            cmyk.insert(cmyk.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
        }
        tjhandle handle = tjInitCompress();
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        const int result = tjCompress2(handle, cmyk.data(), width, 0, height, TJPF_CMYK, &buffer, &size,
                                       TJSAMP_444, 95, TJFLAG_ACCURATEDCT);
        tjDestroy(handle);
        const Bytes jpeg = result == 0 ? Bytes(buffer, buffer + size) : Bytes{};
        tjFree(buffer);
        return jpeg.empty() ? jpeg : WithSegmentAfterSoi(jpeg, ExifSegment(tiff));
    }
    case Source::Png:
        return WithChunk(MakePngFromRgb(rgb, width, height), PngChunk("eXIf", tiff));
    case Source::Webp:
        return MakeWebp({width, height, 3, rgb}, true, tiff);
    case Source::Tiff:
        return MakeTiff({width, height, 3, rgb}, {.orientation = static_cast<int>(c.orientation)});
    case Source::Heif:
        return MakeHeif({width, height, 3, rgb}, static_cast<int>(c.orientation));
    }
    return {};
}

std::vector<TurnCase> TurnCases() {
    std::vector<TurnCase> cases;
    for (Source s : {Source::Jpeg420, Source::Jpeg444, Source::JpegGrey, Source::JpegCmyk, Source::Png,
                     Source::Webp, Source::Tiff, Source::Heif}) {
        for (Orientation o : kAllOrientations) {
            cases.push_back({s, o});
        }
    }
    return cases;
}

class TaggedPayload : public testing::TestWithParam<TurnCase> {};

TEST_P(TaggedPayload, ShowsThePictureUpright) {
    const TurnCase& c = GetParam();
    const Bytes file = TaggedPicture(c);
    const DecodedJpeg out = DecodeJpegBytes(EncodeAsJpeg(file.data(), file.size()));
    EXPECT_EQ(out.subsamp, c.source == Source::JpegGrey ? TJSAMP_GRAY : TJSAMP_420);
    ExpectQuadrants(out, c.source == Source::JpegGrey ? kGreys : kColours, Shown{});
}

INSTANTIATE_TEST_SUITE_P(EveryOrientation, TaggedPayload, testing::ValuesIn(TurnCases()),
                         [](const auto& info) { return Name(info.param); });

// A picture of over a megapixel is encoded in slices on all cores, each slice turning its own rows: a
// slice that took the wrong rows, or was joined in the wrong place, shows as a quadrant's colour
// where another one belongs. Sides of no whole MCU leave the last slice short.
TEST(TaggedPayload, LargePicturesAreTurnedSliceBySlice) {
    const Shown shown{1606, 998};
    for (Orientation o : {Orientation::Turned90, Orientation::Turned180, Orientation::Transversed}) {
        SCOPED_TRACE(testing::Message() << "orientation " << static_cast<int>(o));
        int width = 0, height = 0;
        const Bytes rgb = StoredRgb(o, kColours, width, height, shown);
        const Bytes tiff = BuildTiff(static_cast<std::uint16_t>(o));
        const Bytes jpeg =
            WithSegmentAfterSoi(MakeJpegFromRgb(rgb, width, height, TJSAMP_420), ExifSegment(tiff));
        ExpectQuadrants(DecodeJpegBytes(EncodeAsJpeg(jpeg.data(), jpeg.size())), kColours, shown, 7);
        const Bytes png = WithChunk(MakePngFromRgb(rgb, width, height), PngChunk("eXIf", tiff));
        ExpectQuadrants(DecodeJpegBytes(EncodeAsJpeg(png.data(), png.size())), kColours, shown, 7);
    }
}

// A 4:2:0 JPEG turned through its planes shows the colours that its pixels, decoded, turned and encoded
// afresh, show: at every pixel, the picture's edges and the borders between colours included. Where a
// side of odd length is mirrored, the half-size chroma grid of the stored picture does not fall on the
// shown picture's; a chroma plane turned on its own grid puts colour one pixel off.
TEST(TaggedPayload, TurnedPlanesKeepEveryPixelsColourAtOddAndEvenSizes) {
    for (const Shown shown : {Shown{44, 30}, Shown{45, 30}, Shown{44, 31}, Shown{47, 33}}) {
        for (Orientation o : kAllOrientations) {
            SCOPED_TRACE(testing::Message()
                         << shown.width << "x" << shown.height << ", orientation " << static_cast<int>(o));
            int width = 0, height = 0;
            const Bytes rgb = StoredRgb(o, kColours, width, height, shown);
            const Bytes jpeg = WithSegmentAfterSoi(MakeJpegFromRgb(rgb, width, height, TJSAMP_420),
                                                   ExifSegment(BuildTiff(static_cast<std::uint16_t>(o))));
            const DecodedJpeg got = DecodeJpegBytes(EncodeAsJpeg(jpeg.data(), jpeg.size()));
            const std::optional<RgbImage> stored = DecodeJpeg(jpeg.data(), jpeg.size());
            ASSERT_TRUE(stored);
            const JpegBytes reference = EncodeRgbAsJpeg(*stored, o);
            const DecodedJpeg want =
                DecodeJpegBytes(Bytes(reference.data.get(), reference.data.get() + reference.size));
            ASSERT_EQ(got.width, want.width);
            ASSERT_EQ(got.height, want.height);
            int worst = 0;
            for (int y = 0; y < want.height; ++y) {
                for (int x = 0; x < want.width; ++x) {
                    for (int channel = 0; channel < 3; ++channel) {
                        worst = std::max(worst,
                                         std::abs(int{got.At(x, y)[channel]} - int{want.At(x, y)[channel]}));
                    }
                }
            }
            // The planes' road and RGB's differ by up to 38 where the grids meet (each resamples chroma
            // its own way); chroma one pixel off moves colours by 58 to 127 along every border.
            EXPECT_LE(worst, 40);
        }
    }
}

// A tag that cannot be read leaves the picture as stored, and still gives a payload.
TEST(TaggedPayload, DamagedTagsLeaveThePictureAsStored) {
    const Bytes jpeg = MakeJpeg(Quadrants{40, 24, kColours}, TJSAMP_420);
    const Bytes tiff = BuildTiff(6);
    const std::vector<Bytes> segments = {
        ExifSegment(BuildTiff(9)),
        ExifSegment(Slice(tiff, 0, 30)),
        ExifSegment(BuildTiff({.ifdOffset = 4000, .value = 6})),
        ExifSegment(BuildTiff({.type = 4, .value = 6})),
    };
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Bytes file = WithSegmentAfterSoi(jpeg, segments[i]);
        const DecodedJpeg out = DecodeJpegBytes(EncodeAsJpeg(file.data(), file.size()));
        EXPECT_EQ(out.width, 40) << i;
        EXPECT_EQ(out.height, 24) << i;
    }
}

// Smooth shapes with fine texture, so that every DCT coefficient matters.
Bytes Textured(int width, int height) {
    Bytes rgb(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
            p[0] = static_cast<std::uint8_t>(4 * x + 3 * y + (x * y) % 7);
            p[1] = static_cast<std::uint8_t>(255 - 5 * y + (x * 13) % 11);
            p[2] = static_cast<std::uint8_t>((x * x + y * y) % 256);
        }
    }
    return rgb;
}

// The turned road's encoder must give the upright road's bytes for an upright frame: same tables,
// header, subsampling and padding at the edges, so that a turned picture is sent as well as any.
TEST(TurnedJpeg, UprightFrameGivesTheUprightEncodersBytes) {
    for (int subsamp : {TJSAMP_420, TJSAMP_GRAY}) {
        for (auto [w, h] : {std::array{45, 30}, std::array{64, 48}, std::array{17, 9}}) {
            SCOPED_TRACE(testing::Message() << "subsampling " << subsamp << ", " << w << "x" << h);
            const Bytes rgb = Textured(w, h);
            const Bytes source = MakeJpegFromRgb(rgb, w, h, subsamp);
            const int planeCount = subsamp == TJSAMP_GRAY ? 1 : 3;
            std::array<Bytes, 3> planes;
            std::array<unsigned char*, 3> pointers{};
            std::array<int, 3> strides{};
            for (int i = 0; i < planeCount; ++i) {
                strides[i] = tjPlaneWidth(i, w, subsamp);
                planes[i].resize(static_cast<std::size_t>(strides[i]) * tjPlaneHeight(i, h, subsamp));
                pointers[i] = planes[i].data();
            }
            tjhandle handle = tjInitDecompress();
            ASSERT_EQ(tjDecompressToYUVPlanes(handle, source.data(), source.size(), pointers.data(), w,
                                              strides.data(), h, TJFLAG_ACCURATEDCT),
                      0);
            tjDestroy(handle);
            // The upright road repeats the last column and row into the luma plane's padding.
            for (int y = 0; y < tjPlaneHeight(0, h, subsamp); ++y) {
                for (int x = 0; x < strides[0]; ++x) {
                    planes[0][y * strides[0] + x] =
                        planes[0][std::min(y, h - 1) * strides[0] + std::min(x, w - 1)];
                }
            }
            handle = tjInitCompress();
            std::array<const unsigned char*, 3> sources{pointers[0], pointers[1], pointers[2]};
            unsigned char* buffer = nullptr;
            unsigned long size = 0;
            ASSERT_EQ(tjCompressFromYUVPlanes(handle, sources.data(), w, strides.data(), h, subsamp, &buffer,
                                              &size, 75, TJFLAG_ACCURATEDCT),
                      0);
            tjDestroy(handle);
            const Bytes upright(buffer, buffer + size);
            tjFree(buffer);

            YuvFrame frame{subsamp == TJSAMP_GRAY, {}};
            for (int i = 0; i < planeCount; ++i) {
                frame.planes[i] = {pointers[i], i == 0 ? w : (w + 1) / 2, i == 0 ? h : (h + 1) / 2,
                                   strides[i]};
            }
            const JpegBytes turned = EncodeTurnedYuv(frame, Orientation::Upright);
            ASSERT_TRUE(turned.data);
            EXPECT_EQ(Bytes(turned.data.get(), turned.data.get() + turned.size), upright);

            const RgbImage image{w, h, rgb};
            const JpegBytes fromRgb = EncodeRgbAsJpeg(image);
            const JpegBytes turnedRgb = EncodeTurnedRgb(image, Orientation::Upright);
            ASSERT_TRUE(fromRgb.data && turnedRgb.data);
            EXPECT_EQ(Bytes(turnedRgb.data.get(), turnedRgb.data.get() + turnedRgb.size),
                      Bytes(fromRgb.data.get(), fromRgb.data.get() + fromRgb.size));
        }
    }
}

} // namespace

} // namespace ovrano
