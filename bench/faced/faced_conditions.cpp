// Accuracy of the face finder under the conditions of users' photos, made from folders of photos:
// originals; phone photos stored sideways with an Exif orientation tag (3, 6, 8) and sent through the
// client's own payload; pictures turned 90, 180 and 270 degrees; tilted by +-30 degrees; blurred
// (Gaussian, sigma 3% of the face's width); shrunk until the face is 40 px wide; cut tight around the
// face (the face box 110% of the frame's side: centred, and moved a tenth of the frame down, left and
// right); saved as JPEG at quality 20; and, to count false faces, with every face covered. Then the
// conditions under which a descriptor drifts: a plain mask over nose, mouth and chin; a dark bar over
// the eyes; motion blur (a horizontal streak 10% of the face's width); defocus (a disc of radius 5% of
// the face's width); JPEG quality 5; strong low light (an eighth of the light, with sensor noise of 2
// grey levels); and the photo shrunk until its face is 40 or 60 px wide, placed in a 3000 x 4000
// picture of plain grey, and 40 px wide in a textured one (no tile of it is plain).
//
// Every face found is judged first (FaceEngine::Judge); a face the service would refuse counts under
// its reason and gives no pairs. The others are compared as the service compares them, with the match
// margins of both faces' qualities.
//
// Per condition it prints the pictures in which a face was found, the pairs of the person with a
// score at or above 80, the pairs of different people at or above 80, and the median time of
// FindFaces. A pair is the face taken from a condition's picture against an original photo's face:
// the same person when both come from one labelled folder (the photo's own original included),
// different people otherwise. In a folder without subfolders the people of different photos are
// unknown; a picture is paired with the faces of its own original only: the face it resembles most is
// the same person, every other face of that group photo a different one.
//
// With --figures, one line per picture (F): its quality figures, the lowest same-person and highest
// different-person similarity and the face's box; and one line per pair (P) with its descriptor
// distance, refused faces included: for calibrating the limits and margins of FaceQuality. --every N takes
// every Nth photo of a folder only, to keep slow conditions short. --small-face-budget MS gives the
// tiled search for small faces another time budget than the service's. The last line is the time of a
// 12 MP picture without a face (the textured one), where every search runs to its end.
//
// --descriptor dlib measures dlib's descriptor instead of the service's default.
//
// Usage: ovrano-faced-conditions [--verbose] [--figures] [--every N] [--only PART_OF_A_CONDITION_NAME]
//        [--small-face-budget MS] [--descriptor dlib|faceplugin]
//        [FOLDER...]   (default: the
// folder that the configure option OVRANO_FACES_DIR names, if any, and the face-api sample photos)
#include "BenchPictures.h"
#include "BenchSupport.h"
#include "faced/engine/DlibFaceEngine.h"
#include "faced/engine/FaceQuality.h"
#include "faced/engine/Similarity.h"
#include "payload/image/Decode.h"
#include "payload/image/Encode.h"
#include "support/PictureBytes.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dlib/image_io.h>
#include <dlib/image_transforms.h>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace ovrano::faced {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using RgbMatrix = dlib::matrix<dlib::rgb_pixel>;

namespace {

using bench::Median;
using bench::MsSince;

RgbMatrix ToMatrix(const RgbImage& image) {
    RgbMatrix m(image.height, image.width);
    for (long y = 0; y < m.nr(); ++y) {
        for (long x = 0; x < m.nc(); ++x) {
            const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 3];
            m(y, x) = dlib::rgb_pixel(p[0], p[1], p[2]);
        }
    }
    return m;
}

RgbImage ToImage(const RgbMatrix& m) {
    RgbImage image;
    image.width = static_cast<int>(m.nc());
    image.height = static_cast<int>(m.nr());
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * 3);
    for (long y = 0; y < m.nr(); ++y) {
        for (long x = 0; x < m.nc(); ++x) {
            std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 3];
            p[0] = m(y, x).red;
            p[1] = m(y, x).green;
            p[2] = m(y, x).blue;
        }
    }
    return image;
}

// Turned clockwise by quarter turns, pixel for pixel.
RgbImage TurnClockwise(const RgbImage& image, int quarters) {
    quarters = ((quarters % 4) + 4) % 4;
    RgbImage out;
    const bool swap = quarters % 2 == 1;
    out.width = swap ? image.height : image.width;
    out.height = swap ? image.width : image.height;
    out.pixels.resize(image.pixels.size());
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            int nx = x, ny = y;
            switch (quarters) {
            case 1:
                nx = image.height - 1 - y;
                ny = x;
                break;
            case 2:
                nx = image.width - 1 - x;
                ny = image.height - 1 - y;
                break;
            case 3:
                nx = y;
                ny = image.width - 1 - x;
                break;
            default:
                break;
            }
            std::copy_n(&image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 3], 3,
                        &out.pixels[(static_cast<std::size_t>(ny) * out.width + nx) * 3]);
        }
    }
    return out;
}

// With the DCT that dlib's own JPEG writer uses.
std::vector<std::uint8_t> JpegBytesOf(const RgbImage& image, int quality) {
    return bench::JpegOfPixels(image.pixels.data(), image.width, image.height, 3, quality, TJSAMP_420,
                               TJFLAG_ACCURATEDCT);
}

// A JPEG with an Exif APP1 segment that holds only the Orientation tag, right after SOI.
std::vector<std::uint8_t> WithExifOrientation(const std::vector<std::uint8_t>& jpeg, int orientation) {
    if (jpeg.size() < 2) {
        return jpeg;
    }
    // clang-format off
    const std::uint8_t tiff[] = {
        'I', 'I', 42, 0, 8, 0, 0, 0,                        // little-endian, first IFD at 8
        1, 0,                                               // one entry:
        0x12, 0x01, 3, 0, 1, 0, 0, 0,                       //   Orientation, SHORT, one value,
        static_cast<std::uint8_t>(orientation), 0, 0, 0,    //   this one
        0, 0, 0, 0,                                         // no next IFD
    };
    // clang-format on
    std::vector<std::uint8_t> app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), std::begin(tiff), std::end(tiff));
    const std::size_t length = app1.size() - 2;
    app1[2] = static_cast<std::uint8_t>(length >> 8);
    app1[3] = static_cast<std::uint8_t>(length & 0xFF);
    std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), app1.begin(), app1.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// Area-averaging shrink, then bilinear to the exact size: no aliasing on strong reductions.
RgbImage ShrinkTo(const RgbImage& image, double factor) {
    RgbMatrix m = ToMatrix(image);
    double remaining = factor;
    while (remaining < 0.5) {
        RgbMatrix half(m.nr() / 2, m.nc() / 2);
        for (long y = 0; y < half.nr(); ++y) {
            for (long x = 0; x < half.nc(); ++x) {
                int r = 0, g = 0, b = 0;
                for (int dy = 0; dy < 2; ++dy) {
                    for (int dx = 0; dx < 2; ++dx) {
                        const dlib::rgb_pixel& p = m(2 * y + dy, 2 * x + dx);
                        r += p.red;
                        g += p.green;
                        b += p.blue;
                    }
                }
                half(y, x) = dlib::rgb_pixel(r / 4, g / 4, b / 4);
            }
        }
        m = std::move(half);
        remaining *= 2;
    }
    RgbMatrix out(std::max(1L, std::lround(image.height * factor)),
                  std::max(1L, std::lround(image.width * factor)));
    dlib::resize_image(m, out);
    return ToImage(out);
}

RgbImage Crop(const RgbImage& image, long left, long top, long side) {
    side = std::min<long>(side, std::min(image.width, image.height));
    left = std::clamp<long>(left, 0, image.width - side);
    top = std::clamp<long>(top, 0, image.height - side);
    RgbImage out;
    out.width = static_cast<int>(side);
    out.height = static_cast<int>(side);
    out.pixels.resize(static_cast<std::size_t>(side) * side * 3);
    for (long y = 0; y < side; ++y) {
        std::copy_n(&image.pixels[(static_cast<std::size_t>(top + y) * image.width + left) * 3], side * 3,
                    &out.pixels[static_cast<std::size_t>(y) * side * 3]);
    }
    return out;
}

// A filled shape over the face: rows from `from` to `to` (shares of the box's height from its top), each
// as wide as the box times `widthAt(row share)`, centred.
template <typename Width>
RgbImage Cover(const RgbImage& image, const FaceBox& box, double from, double to, Width widthAt,
               std::array<std::uint8_t, 3> colour) {
    RgbImage out = image;
    const double cx = box.left + box.width / 2.0;
    for (long y = std::lround(box.top + from * box.height); y < std::lround(box.top + to * box.height); ++y) {
        if (y < 0 || y >= out.height) {
            continue;
        }
        const double share = (y - box.top) / static_cast<double>(box.height);
        const double half = widthAt(share) * box.width / 2;
        // A little shading from top to bottom, as on cloth.
        const double shade = 1 - 0.15 * (share - from) / (to - from);
        for (long x = std::max(0L, std::lround(cx - half));
             x < std::min<long>(out.width, std::lround(cx + half)); ++x) {
            std::uint8_t* p = &out.pixels[(static_cast<std::size_t>(y) * out.width + x) * 3];
            for (int c = 0; c < 3; ++c) {
                p[c] = static_cast<std::uint8_t>(colour[c] * shade);
            }
        }
    }
    return out;
}

// Every pixel the mean of the pixels within `inKernel(dx, dy)` (true inside), |dx|, |dy| <= radius.
template <typename Kernel> RgbImage Smear(const RgbImage& image, int radius, Kernel inKernel) {
    std::vector<std::pair<int, int>> offsets;
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            if (inKernel(dx, dy)) {
                offsets.emplace_back(dx, dy);
            }
        }
    }
    // Per row of the kernel, one run of columns: sums of runs from prefix sums along each row.
    std::map<int, std::pair<int, int>> runs;
    for (const auto& [dx, dy] : offsets) {
        auto [it, added] = runs.try_emplace(dy, dx, dx);
        it->second.first = std::min(it->second.first, dx);
        it->second.second = std::max(it->second.second, dx);
    }
    const int w = image.width;
    const int h = image.height;
    std::vector<std::uint32_t> prefix(static_cast<std::size_t>(w + 1) * h * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) {
                prefix[(static_cast<std::size_t>(y) * (w + 1) + x + 1) * 3 + c] =
                    prefix[(static_cast<std::size_t>(y) * (w + 1) + x) * 3 + c] +
                    image.pixels[(static_cast<std::size_t>(y) * w + x) * 3 + c];
            }
        }
    }
    RgbImage out = image;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint64_t sum[3] = {0, 0, 0};
            std::uint64_t count = 0;
            for (const auto& [dy, run] : runs) {
                const int yy = std::clamp(y + dy, 0, h - 1);
                const int x0 = std::clamp(x + run.first, 0, w - 1);
                const int x1 = std::clamp(x + run.second, 0, w - 1);
                for (int c = 0; c < 3; ++c) {
                    sum[c] += prefix[(static_cast<std::size_t>(yy) * (w + 1) + x1 + 1) * 3 + c] -
                              prefix[(static_cast<std::size_t>(yy) * (w + 1) + x0) * 3 + c];
                }
                count += static_cast<std::uint64_t>(x1 - x0 + 1);
            }
            for (int c = 0; c < 3; ++c) {
                out.pixels[(static_cast<std::size_t>(y) * w + x) * 3 + c] =
                    static_cast<std::uint8_t>(sum[c] / std::max<std::uint64_t>(1, count));
            }
        }
    }
    return out;
}

// A 3000 x 4000 picture with no plain tile: blotches of random colour about 24 px across, blended,
// with pixel noise, as the foliage or crowd behind a small face. Made once.
const RgbImage& TexturedCanvas() {
    static const RgbImage canvas = [] {
        constexpr int kWidth = 3000, kHeight = 4000, kCell = 24;
        std::mt19937 random(11);
        std::uniform_int_distribution<int> level(40, 215);
        std::normal_distribution<double> noise(0, 6);
        const int cellsX = kWidth / kCell + 2, cellsY = kHeight / kCell + 2;
        std::vector<std::array<double, 3>> cells(static_cast<std::size_t>(cellsX) * cellsY);
        for (auto& cell : cells) {
            cell = {double(level(random)), double(level(random)), double(level(random))};
        }
        RgbImage out;
        out.width = kWidth;
        out.height = kHeight;
        out.pixels.resize(std::size_t{kWidth} * kHeight * 3);
        for (int y = 0; y < kHeight; ++y) {
            const int cy = y / kCell;
            const double fy = (y % kCell) / double(kCell);
            for (int x = 0; x < kWidth; ++x) {
                const int cx = x / kCell;
                const double fx = (x % kCell) / double(kCell);
                const auto at = [&](int i, int j) { return cells[static_cast<std::size_t>(j) * cellsX + i]; };
                for (int c = 0; c < 3; ++c) {
                    const double value = (1 - fy) * ((1 - fx) * at(cx, cy)[c] + fx * at(cx + 1, cy)[c]) +
                                         fy * ((1 - fx) * at(cx, cy + 1)[c] + fx * at(cx + 1, cy + 1)[c]);
                    out.pixels[(static_cast<std::size_t>(y) * kWidth + x) * 3 + c] =
                        static_cast<std::uint8_t>(std::clamp(std::lround(value + noise(random)), 0L, 255L));
                }
            }
        }
        return out;
    }();
    return canvas;
}

struct Photo {
    std::string label;
    std::string path;
    RgbImage image;
    std::optional<DetectedFace> face; // the chosen face of the original
    std::vector<FaceBox> allFaces;
    FaceDescriptor descriptor{};
    FaceQuality quality; // of the chosen face, as the service keeps it
    // Of a photo without a label: every face's descriptor and quality, each face a different person.
    std::vector<std::pair<FaceDescriptor, FaceQuality>> people;
};

// A condition turns one photo into the pictures to try (none where it needs a face the original lacks).
using Maker = std::function<std::vector<RgbImage>(const Photo&)>;

struct Condition {
    std::string name;
    Maker make;
    int upright = 0; // the turn under which the made pictures show the face upright
};

std::vector<RgbImage> One(RgbImage image) {
    std::vector<RgbImage> out;
    out.push_back(std::move(image));
    return out;
}

// Whether the client's payload turns a picture as its Exif orientation says: a 2 x 1 picture tagged 6
// (shown turned clockwise) comes out 1 x 2.
bool PayloadAppliesOrientation() {
    RgbImage wide;
    wide.width = 16;
    wide.height = 8;
    wide.pixels.assign(16 * 8 * 3, 128);
    const auto file = WithExifOrientation(JpegBytesOf(wide, 95), 6);
    const auto sent = EncodeAsJpeg(file.data(), file.size());
    const auto image = DecodeImage(sent.data(), sent.size());
    return image && image->width == 8 && image->height == 16;
}

std::vector<Condition> Conditions() {
    std::vector<Condition> list;
    list.push_back({"originals", [](const Photo& p) { return One(p.image); }});
    // Stored as a phone stores it: the viewer's turn undone; the tag tells the viewer to turn it back.
    // Unless the payload applies the tag, the service gets the stored picture.
    const bool payloadTurns = PayloadAppliesOrientation();
    for (const auto& tagAndTurn : {std::pair{3, 2}, std::pair{6, 3}, std::pair{8, 1}}) {
        const int tag = tagAndTurn.first;
        const int quarters = tagAndTurn.second;
        list.push_back({"Exif " + std::to_string(tag) + " via payload",
                        [tag, quarters](const Photo& p) {
                            const auto file =
                                WithExifOrientation(JpegBytesOf(TurnClockwise(p.image, quarters), 95), tag);
                            const auto sent = EncodeAsJpeg(file.data(), file.size());
                            auto image = DecodeImage(sent.data(), sent.size());
                            return image ? One(std::move(*image)) : std::vector<RgbImage>{};
                        },
                        payloadTurns ? 0 : (4 - quarters) % 4 * 90});
    }
    for (int degrees : {90, 180, 270}) {
        list.push_back({"turned " + std::to_string(degrees),
                        [degrees](const Photo& p) { return One(TurnClockwise(p.image, degrees / 90)); },
                        (360 - degrees) % 360});
    }
    for (int degrees : {30, -30, 45, -45}) {
        list.push_back({"tilted " + std::string(degrees > 0 ? "+" : "") + std::to_string(degrees),
                        [degrees](const Photo& p) {
                            RgbMatrix out;
                            dlib::rotate_image(ToMatrix(p.image), out, degrees * dlib::pi / 180);
                            return One(ToImage(out));
                        }});
    }
    list.push_back({"blurred 3% of face", [](const Photo& p) {
                        if (!p.face) {
                            return std::vector<RgbImage>{};
                        }
                        const double sigma = std::max(0.5, 0.03 * p.face->box.width);
                        RgbMatrix out;
                        dlib::gaussian_blur(ToMatrix(p.image), out, sigma,
                                            1 + 2 * static_cast<int>(4 * sigma));
                        return One(ToImage(out));
                    }});
    list.push_back({"face 40 px wide", [](const Photo& p) {
                        if (!p.face) {
                            return std::vector<RgbImage>{};
                        }
                        return One(ShrinkTo(p.image, 40.0 / p.face->box.width));
                    }});
    list.push_back({"tight crop (box 110%)", [](const Photo& p) {
                        std::vector<RgbImage> crops;
                        if (!p.face) {
                            return crops;
                        }
                        const long side = std::lround(p.face->box.width / 1.1);
                        const long cx = p.face->box.left + p.face->box.width / 2;
                        const long cy = p.face->box.top + p.face->box.height / 2;
                        const long shift = side / 10;
                        for (const auto& [dx, dy] : {std::pair{0L, 0L}, std::pair{0L, shift},
                                                     std::pair{-shift, 0L}, std::pair{shift, 0L}}) {
                            crops.push_back(Crop(p.image, cx - side / 2 + dx, cy - side / 2 + dy, side));
                        }
                        return crops;
                    }});
    // Every face found in the original covered by grey: a face found here is a false one.
    list.push_back(
        {"faces covered (none to find)", [](const Photo& p) {
             if (!p.face) {
                 return std::vector<RgbImage>{};
             }
             RgbImage covered = p.image;
             for (const FaceBox& box : p.allFaces) {
                 const long marginX = box.width * 3 / 10;
                 const long marginY = box.height * 3 / 10;
                 for (long y = std::max(0L, box.top - marginY);
                      y < std::min<long>(covered.height, box.top + box.height + marginY); ++y) {
                     for (long x = std::max(0L, box.left - marginX);
                          x < std::min<long>(covered.width, box.left + box.width + marginX); ++x) {
                         std::fill_n(&covered.pixels[(static_cast<std::size_t>(y) * covered.width + x) * 3],
                                     3, 128);
                     }
                 }
             }
             return One(std::move(covered));
         }});
    list.push_back({"JPEG quality 20", [](const Photo& p) {
                        const auto bytes = JpegBytesOf(p.image, 20);
                        auto image = DecodeImage(bytes.data(), bytes.size());
                        return image ? One(std::move(*image)) : std::vector<RgbImage>{};
                    }});
    list.push_back({"mask over nose and mouth", [](const Photo& p) {
                        if (!p.face) {
                            return std::vector<RgbImage>{};
                        }
                        return One(Cover(p.image, p.face->box, 0.48, 1.12,
                                         [](double share) { return 1.1 - 0.5 * std::max(0.0, share - 0.8); },
                                         {170, 200, 230}));
                    }});
    list.push_back(
        {"eyes covered (dark bar)", [](const Photo& p) {
             if (!p.face) {
                 return std::vector<RgbImage>{};
             }
             return One(Cover(p.image, p.face->box, 0.1, 0.42, [](double) { return 1.1; }, {25, 25, 25}));
         }});
    list.push_back({"motion blur 10% of face", [](const Photo& p) {
                        if (!p.face) {
                            return std::vector<RgbImage>{};
                        }
                        const int half = std::max(1, static_cast<int>(std::lround(0.05 * p.face->box.width)));
                        return One(Smear(p.image, half, [](int, int dy) { return dy == 0; }));
                    }});
    list.push_back({"defocus 5% of face", [](const Photo& p) {
                        if (!p.face) {
                            return std::vector<RgbImage>{};
                        }
                        const int radius =
                            std::max(1, static_cast<int>(std::lround(0.05 * p.face->box.width)));
                        return One(Smear(p.image, radius, [radius](int dx, int dy) {
                            return dx * dx + dy * dy <= radius * radius;
                        }));
                    }});
    list.push_back({"JPEG quality 5", [](const Photo& p) {
                        const auto bytes = JpegBytesOf(p.image, 5);
                        auto image = DecodeImage(bytes.data(), bytes.size());
                        return image ? One(std::move(*image)) : std::vector<RgbImage>{};
                    }});
    list.push_back({"strong low light", [](const Photo& p) {
                        RgbImage dark = p.image;
                        std::mt19937 random(7);
                        std::normal_distribution<double> noise(0, 2);
                        for (std::uint8_t& value : dark.pixels) {
                            value = static_cast<std::uint8_t>(
                                std::clamp(std::lround(value / 8.0 + noise(random)), 0L, 255L));
                        }
                        return One(std::move(dark));
                    }});
    // Every channel value v mapped to map(v, noise) (noise: a normal draw per value, sd 1).
    const auto pointwise = [](const Photo& p, auto map) {
        RgbImage out = p.image;
        std::mt19937 random(13);
        std::normal_distribution<double> noise(0, 1);
        for (std::uint8_t& value : out.pixels) {
            value = static_cast<std::uint8_t>(std::clamp(std::lround(map(value, noise(random))), 0L, 255L));
        }
        return One(std::move(out));
    };
    list.push_back({"sensor noise (sd 12 grey levels)", [pointwise](const Photo& p) {
                        return pointwise(p, [](double v, double n) { return v + 12 * n; });
                    }});
    list.push_back({"overexposed (light x 2.2)", [pointwise](const Photo& p) {
                        return pointwise(p, [](double v, double) { return 2.2 * v; });
                    }});
    list.push_back({"low light (a quarter, noise sd 3)", [pointwise](const Photo& p) {
                        return pointwise(p, [](double v, double n) { return v / 4 + 3 * n; });
                    }});
    list.push_back({"grey (no colour)", [](const Photo& p) {
                        RgbImage grey = p.image;
                        for (std::size_t i = 0; i + 2 < grey.pixels.size(); i += 3) {
                            const auto y = static_cast<std::uint8_t>(
                                (299 * grey.pixels[i] + 587 * grey.pixels[i + 1] + 114 * grey.pixels[i + 2]) /
                                1000);
                            std::fill_n(&grey.pixels[i], 3, y);
                        }
                        return One(std::move(grey));
                    }});
    for (const auto& [width, textured] : {std::pair{40, false}, std::pair{60, false}, std::pair{40, true}}) {
        list.push_back(
            {"face " + std::to_string(width) + " px in " + (textured ? "textured " : "") + "3000 x 4000",
             [width = width, textured = textured](const Photo& p) {
                 if (!p.face) {
                     return std::vector<RgbImage>{};
                 }
                 const RgbImage small = ShrinkTo(p.image, width / static_cast<double>(p.face->box.width));
                 RgbImage canvas;
                 if (textured) {
                     canvas = TexturedCanvas();
                 } else {
                     canvas.width = 3000;
                     canvas.height = 4000;
                     canvas.pixels.assign(std::size_t{3000} * 4000 * 3, 120);
                 }
                 const int left = std::max(0, 1700 - small.width / 2);
                 const int top = std::max(0, 1400 - small.height / 2);
                 for (int y = 0; y < std::min(small.height, canvas.height - top); ++y) {
                     std::copy_n(
                         &small.pixels[static_cast<std::size_t>(y) * small.width * 3],
                         std::min(small.width, canvas.width - left) * 3,
                         &canvas.pixels[(static_cast<std::size_t>(top + y) * canvas.width + left) * 3]);
                 }
                 return One(std::move(canvas));
             }});
    }
    return list;
}

std::vector<Photo> LoadPhotos(const fs::path& folder, FaceEngine& engine, int every) {
    const std::vector<fs::path> files = bench::PicturesIn(folder);
    std::vector<Photo> photos;
    for (std::size_t i = 0; i < files.size(); i += static_cast<std::size_t>(every)) {
        const fs::path& file = files[i];
        const auto bytes = ReadFileBytes(file.string());
        auto image = bytes ? DecodeImage(bytes->data(), bytes->size()) : std::nullopt;
        if (!image) {
            std::printf("  %s: not readable\n", file.c_str());
            continue;
        }
        Photo photo;
        photo.label = file.parent_path() == folder ? file.string() : file.parent_path().filename().string();
        photo.path = file.string();
        photo.image = std::move(*image);
        const auto faces = engine.FindFaces(photo.image);
        if (!faces.empty()) {
            photo.face = faces.front();
            for (const DetectedFace& face : faces) {
                photo.allFaces.push_back(face.box);
            }
            photo.descriptor = engine.Describe(photo.image, faces.front());
            photo.quality = engine.Judge(photo.image, faces.front());
            if (photo.label == photo.path) {
                for (const DetectedFace& face : faces) {
                    photo.people.emplace_back(engine.Describe(photo.image, face),
                                              engine.Judge(photo.image, face));
                }
            }
        }
        photos.push_back(std::move(photo));
    }
    return photos;
}

struct Options {
    bool verbose = false;
    bool figures = false;
    int every = 1;
    std::string only;
    std::chrono::milliseconds smallFaceBudget = kSmallFaceBudget;
};

void Survey(const fs::path& folder, FaceEngine& engine, const Options& options) {
    const bool verbose = options.verbose;
    const std::vector<Photo> photos = LoadPhotos(folder, engine, options.every);
    std::printf("\n%s: %zu photos\n", folder.c_str(), photos.size());
    std::printf("| condition | faces found | at another turn | refused | same person >= 80 (of answered) | "
                "different people >= 80 | detection ms | most processor ms (cut short) |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (const Condition& condition : Conditions()) {
        if (condition.name.find(options.only) == std::string::npos) {
            continue;
        }
        int pictures = 0, found = 0, wrongTurn = 0, samePairs = 0, sameHigh = 0, otherPairs = 0,
            otherHigh = 0, refusedPairs = 0;
        std::map<std::string, int> refusals;
        double lowestScore = 1e9;
        std::map<int, int> turns;
        std::vector<double> times;
        double mostProcessor = 0;
        int cutShort = 0;
        for (const Photo& photo : photos) {
            for (const RgbImage& picture : condition.make(photo)) {
                ++pictures;
                // The program is idle otherwise: its processor time is the detection's, side threads too.
                const std::clock_t cpu = std::clock();
                const auto start = Clock::now();
                const auto faces = engine.FindFaces(picture);
                times.push_back(MsSince(start));
                mostProcessor = std::max(mostProcessor,
                                         1000.0 * static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC);
                cutShort += engine.SearchCutShort() ? 1 : 0;
                if (faces.empty()) {
                    if (verbose) {
                        std::printf("  %s: no face in %s\n", condition.name.c_str(), photo.path.c_str());
                    }
                    continue;
                }
                ++found;
                ++turns[faces.front().orientation];
                if (faces.front().orientation != condition.upright) {
                    ++wrongTurn;
                    if (verbose) {
                        std::printf("  %s: %s found at %d (score %.2f)\n", condition.name.c_str(),
                                    photo.path.c_str(), faces.front().orientation, faces.front().score);
                    }
                } else {
                    lowestScore = std::min(lowestScore, faces.front().score);
                }
                const FaceQuality quality = engine.Judge(picture, faces.front());
                const std::string refusal = Refusal(quality, engine.Describer());
                const FaceDescriptor descriptor = engine.Describe(picture, faces.front());
                if (options.figures) {
                    double lowestSame = 100, highestOther = 0;
                    for (const Photo& other : photos) {
                        if (other.face && photo.people.empty()) {
                            const double distance = DescriptorDistance(descriptor, other.descriptor);
                            const double similarity =
                                JudgeMatch(distance, quality, other.quality, descriptor.kind).similarity;
                            std::printf("P\t%s\t%s\t%s\t%s\t%.4f\n", condition.name.c_str(),
                                        photo.path.c_str(), other.path.c_str(),
                                        other.label == photo.label ? "same" : "other", distance);
                            (other.label == photo.label ? lowestSame : highestOther) =
                                other.label == photo.label ? std::min(lowestSame, similarity)
                                                           : std::max(highestOther, similarity);
                        }
                    }
                    std::printf("F\t%s\t%s\tsharp %.3f\tblock %.2f\twidth %.0f\tvisible %.2f\teyes %.2f\t"
                                "mouth %.2f\tbright %.1f\tcontrast %.1f\tscore %.2f\tyaw %.2f\tsame %.1f\t"
                                "other %.1f\tbox %ld %ld %ld %ld in %d x %d\tmargin %.3f\t%s\n",
                                condition.name.c_str(), photo.path.c_str(), quality.sharpness,
                                quality.blockiness, quality.width, quality.visible, quality.eyes,
                                quality.mouth, quality.brightness, quality.contrast, quality.score,
                                quality.yaw, lowestSame, highestOther, faces.front().box.left,
                                faces.front().box.top, faces.front().box.width, faces.front().box.height,
                                picture.width, picture.height, MatchMargin(quality, engine.Describer()),
                                refusal.empty() ? "-" : refusal.c_str());
                }
                if (!refusal.empty()) {
                    ++refusals[refusal];
                    for (const Photo& other : photos) {
                        refusedPairs += other.face && other.label == photo.label ? 1 : 0;
                    }
                    continue;
                }
                if (!photo.people.empty()) {
                    // The face taken is the person of the original it resembles most; all others of
                    // the photo are other people.
                    std::vector<double> similarities;
                    for (const auto& [person, personQuality] : photo.people) {
                        similarities.push_back(JudgeMatch(DescriptorDistance(descriptor, person), quality,
                                                          personQuality, descriptor.kind)
                                                   .similarity);
                    }
                    const auto best = std::max_element(similarities.begin(), similarities.end());
                    ++samePairs;
                    sameHigh += *best >= kMatchSimilarity;
                    if (verbose && *best < kMatchSimilarity) {
                        std::printf("  %s: %s ~ its own original only %.1f\n", condition.name.c_str(),
                                    photo.path.c_str(), *best);
                    }
                    for (auto it = similarities.begin(); it != similarities.end(); ++it) {
                        if (it != best) {
                            ++otherPairs;
                            otherHigh += *it >= kMatchSimilarity;
                        }
                    }
                    continue;
                }
                for (const Photo& other : photos) {
                    if (!other.face) {
                        continue;
                    }
                    const double similarity = JudgeMatch(DescriptorDistance(descriptor, other.descriptor),
                                                         quality, other.quality, descriptor.kind)
                                                  .similarity;
                    if (other.label == photo.label) {
                        ++samePairs;
                        sameHigh += similarity >= kMatchSimilarity;
                        if (verbose && similarity < kMatchSimilarity) {
                            std::printf("  %s: %s ~ %s only %.1f\n", condition.name.c_str(),
                                        photo.path.c_str(), other.path.c_str(), similarity);
                        }
                    } else {
                        ++otherPairs;
                        otherHigh += similarity >= kMatchSimilarity;
                        if (verbose && similarity >= kMatchSimilarity) {
                            std::printf("  %s: %s ~ %s match at %.1f\n", condition.name.c_str(),
                                        photo.path.c_str(), other.path.c_str(), similarity);
                        }
                    }
                }
            }
        }
        std::string turnNote;
        for (const auto& [degrees, count] : turns) {
            if (degrees != 0) {
                turnNote += (turnNote.empty() ? " (" : ", ") + std::to_string(count) + " at " +
                            std::to_string(degrees);
            }
        }
        if (!turnNote.empty()) {
            turnNote += ")";
        }
        if (verbose) {
            std::printf("  %s: lowest score at the right turn %.2f\n", condition.name.c_str(), lowestScore);
        }
        std::string refused;
        for (const auto& [reason, count] : refusals) {
            refused += (refused.empty() ? "" : ", ") + std::to_string(count) + " " + reason;
        }
        if (refusedPairs > 0) {
            refused += " (" + std::to_string(refusedPairs) + " same-person pairs)";
        }
        std::printf("| %s | %d of %d%s | %d | %s | %d of %d | %s | %.0f | %.0f (%d) |\n",
                    condition.name.c_str(), found, pictures, turnNote.c_str(), wrongTurn,
                    refused.empty() ? "0" : refused.c_str(), sameHigh, samePairs,
                    otherPairs == 0
                        ? "n/a"
                        : (std::to_string(otherHigh) + " of " + std::to_string(otherPairs)).c_str(),
                    Median(times), mostProcessor, cutShort);
        std::fflush(stdout);
    }
}

// The time of a search that finds nothing in a 12 MP picture, the longest one: every search of the
// picture, then the tiled one for small faces until its budget ends. Wall and processor time of the
// whole program (which is idle otherwise), median of three.
constexpr std::string_view kNoFace = "no face in textured 3000 x 4000";

void NoFaceTime(FaceEngine& engine) {
    std::vector<double> wall;
    std::vector<double> processor;
    for (int i = 0; i < 3; ++i) {
        const std::clock_t cpu = std::clock();
        const auto start = std::chrono::steady_clock::now();
        const std::size_t found = engine.FindFaces(TexturedCanvas()).size();
        wall.push_back(MsSince(start));
        processor.push_back(1000.0 * static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC);
        if (found != 0) {
            std::printf("%s: %zu faces found\n", kNoFace.data(), found);
        }
    }
    std::printf("%s: detection %.0f ms, processor time %.0f ms (median of 3)\n", kNoFace.data(), Median(wall),
                Median(processor));
}

} // namespace

int Main(int argc, char** argv) {
    std::vector<fs::path> folders;
    Options options;
    bool dlib = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--verbose") {
            options.verbose = true;
        } else if (std::string(argv[i]) == "--figures") {
            options.figures = true;
        } else if (std::string(argv[i]) == "--every" && i + 1 < argc) {
            options.every = std::max(1, std::atoi(argv[++i]));
        } else if (std::string(argv[i]) == "--only" && i + 1 < argc) {
            options.only = argv[++i];
        } else if (std::string(argv[i]) == "--descriptor" && i + 1 < argc) {
            dlib = std::string_view(argv[++i]) == DescriptorName(DescriptorKind::kDlib);
        } else if (std::string(argv[i]) == "--small-face-budget" && i + 1 < argc) {
            options.smallFaceBudget = std::chrono::milliseconds(std::max(0, std::atoi(argv[++i])));
        } else {
            folders.emplace_back(argv[i]);
        }
    }
    if (folders.empty()) {
        if (!std::string_view(OVRANO_FACES_DIR).empty()) {
            folders.emplace_back(OVRANO_FACES_DIR);
        }
        folders.emplace_back(fs::path(OVRANO_MODEL_DIR) / "demo");
    }
    auto models =
        FaceModels::Load(DefaultFileSystem(), LandmarkSource(LandmarkWeightFiles(OVRANO_MODEL_DIR)),
                         dlib ? DescriptorSource(FaceApiWeightFiles(OVRANO_MODEL_DIR))
                              : DescriptorSource(FacepluginModelFile(OVRANO_FACEPLUGIN_DIR)),
                         SsdWeightFiles(OVRANO_MODEL_DIR), BlazeFaceWeightFiles(OVRANO_HUMAN_MODELS_DIR));
    if (!models) {
        std::fprintf(stderr, "ovrano-faced-conditions: %s\n", models.Error().c_str());
        return 1;
    }
    const auto engine = MakeDlibFaceEngine(*models, options.smallFaceBudget);
    for (const fs::path& folder : folders) {
        if (!fs::is_directory(folder)) {
            std::printf("%s: not found; skipped\n", folder.c_str());
            continue;
        }
        Survey(fs::weakly_canonical(folder), *engine, options);
    }
    if (kNoFace.find(options.only) != std::string_view::npos) {
        NoFaceTime(*engine);
    }
    return 0;
}

} // namespace ovrano::faced

int main(int argc, char** argv) {
    return ovrano::faced::Main(argc, argv);
}
