// The PNG reader on 16-bit samples and the chunks that change how they are shown.
#include "payload/FormatFixtures.h"
#include "payload/PictureFixtures.h"
#include "payload/image/Codecs.h"
#include "payload/image/Decode.h"
#include "payload/image/Encode.h"
#include "support/PictureBytes.h"

#include <cmath>
#include <gtest/gtest.h>
#include <ostream>

namespace ovrano {

namespace {

// 16-bit PNGs, interlaced or not, in grey, RGB and RGBA (opaque): smooth shapes with texture in
// every bit of the samples, whose payload must reach the accuracy of an 8-bit PNG of the same
// picture rounded to 8 bits. A wrong row of a pass shows as bands.
struct DeepPngCase {
    int channels;
    bool interlaced;
};

std::string Name(const DeepPngCase& c) {
    static const char* const kNames[] = {"grey", "grey_alpha", "rgb", "rgba"};
    return std::string(kNames[c.channels - 1]) + (c.interlaced ? "_interlaced" : "");
}

void PrintTo(const DeepPngCase& c, std::ostream* out) {
    *out << Name(c);
}

class DeepPng : public testing::TestWithParam<DeepPngCase> {};

double Psnr(const DecodedJpeg& out, const Bytes& rgb) {
    double sum = 0;
    for (std::size_t i = 0; i < rgb.size() && i < out.rgb.size(); ++i) {
        const double d = double(out.rgb[i]) - rgb[i];
        sum += d * d;
    }
    return out.rgb.size() != rgb.size()
               ? 0
               : 10 * std::log10(255.0 * 255.0 * double(rgb.size()) / std::max(sum, 1e-9));
}

TEST_P(DeepPng, IsAsAccurateAsAnEightBitPng) {
    const DeepPngCase& c = GetParam();
    constexpr int kW = 97; // odd, so that Adam7's passes have uneven widths
    constexpr int kH = 70;
    std::vector<std::uint16_t> samples;
    Bytes rgb; // the picture rounded to 8 bits, as RGB
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const std::uint16_t colour[3] = {
                static_cast<std::uint16_t>(x * 600 + y * 131 + (x * y * 37) % 257),
                static_cast<std::uint16_t>(60000 - y * 800 + (x * 911) % 1999),
                static_cast<std::uint16_t>(((x - 48) * (x - 48) + (y - 35) * (y - 35)) * 23 % 65536)};
            const int colours = c.channels >= 3 ? 3 : 1;
            for (int i = 0; i < colours; ++i) {
                samples.push_back(colour[i]);
            }
            if (c.channels % 2 == 0) {
                samples.push_back(65535);
            }
            for (int i = 0; i < 3; ++i) {
                rgb.push_back(static_cast<std::uint8_t>((colour[colours == 3 ? i : 0] + 128) / 257));
            }
        }
    }
    const Bytes deep = MakePng16(kW, kH, c.channels, samples, c.interlaced);
    ASSERT_FALSE(deep.empty());
    const Bytes png = PngOfPixels(rgb.data(), kW, kH, 3);
    const double plain = Psnr(DecodeJpegBytes(EncodeAsJpeg(png.data(), png.size())), rgb);
    const Bytes jpeg = EncodeAsJpeg(deep.data(), deep.size());
    const double got = Psnr(DecodeJpegBytes(jpeg), rgb);
    EXPECT_GE(got, plain - 3) << "8-bit PNG: " << plain << " dB";
    // The decoded pixels themselves: within one step of the rounded samples.
    const auto decoded = DecodePng(deep.data(), deep.size());
    ASSERT_TRUE(decoded);
    int worst = 0;
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        worst = std::max(worst, std::abs(int(decoded->pixels[i]) - int(rgb[i])));
    }
    EXPECT_LE(worst, 1);
}

INSTANTIATE_TEST_SUITE_P(Variants, DeepPng,
                         testing::Values(DeepPngCase{1, false}, DeepPngCase{1, true}, DeepPngCase{2, true},
                                         DeepPngCase{3, false}, DeepPngCase{3, true}, DeepPngCase{4, false},
                                         DeepPngCase{4, true}),
                         [](const auto& info) { return Name(info.param); });

// The chunks that change how samples are shown (gamma, a transparent colour) must count as they do
// for the same picture stored without interlacing.
TEST(DeepPngChunks, CountForAnInterlacedPictureAsForItsPlainTwin) {
    constexpr int kW = 33;
    constexpr int kH = 29;
    const std::uint16_t transparent[3] = {40000, 2000, 50000};
    for (const int channels : {1, 3}) {
        std::vector<std::uint16_t> samples;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const bool hole = (x + y) % 5 == 0;
                for (int i = 0; i < channels; ++i) {
                    samples.push_back(hole ? transparent[i]
                                           : static_cast<std::uint16_t>(x * 1900 + y * 300 + i * 7000));
                }
            }
        }
        for (const PngChunks& chunks : {PngChunks{}, PngChunks{1.0, nullptr}, PngChunks{0, transparent},
                                        PngChunks{1 / 1.8, transparent}}) {
            const Bytes interlaced = MakePng16(kW, kH, channels, samples, true, chunks);
            const Bytes plain = MakePng16(kW, kH, channels, samples, false, chunks);
            const auto got = DecodePng(interlaced.data(), interlaced.size());
            const auto want = DecodePng(plain.data(), plain.size());
            ASSERT_TRUE(got && want);
            EXPECT_EQ(got->pixels, want->pixels) << channels << " channels, gamma " << chunks.gamma
                                                 << ", tRNS " << (chunks.transparent != nullptr);
        }
    }
}

} // namespace

} // namespace ovrano
