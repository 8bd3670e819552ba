#include "faced/engine/FaceMeasure.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <dlib/image_transforms.h>
#include <limits>

namespace ovrano::faced {

namespace {

using FloatMatrix = dlib::matrix<float>;

// Sharpness compares the energy of two bands of detail: between kFine and twice kFine, and between
// twice and four times kFine (differences of Gaussian blurs), in each direction. Broad shading falls in
// neither; a blur of the picture by a few pixels of the chip (a few percent of the face) empties the finer
// band first. Pixel noise finer than kFine is smoothed away before it counts.
constexpr double kFine = 1.5;

long FilterHalf(double sigma) {
    return static_cast<long>(std::ceil(3 * sigma));
}

FloatMatrix Blurred(const FloatMatrix& grey, double sigma) {
    FloatMatrix out;
    dlib::gaussian_blur(grey, out, sigma, 1 + 2 * static_cast<int>(FilterHalf(sigma)));
    return out;
}

// The difference of two blurs: one band of detail.
FloatMatrix Band(const FloatMatrix& sharper, const FloatMatrix& softer) {
    return sharper - softer;
}

// Mean squared step of the band along each of four directions (0, 45, 90 and 135 degrees) over the
// rectangle (clipped to the image).
std::array<double, 4> DirectedEnergy(const FloatMatrix& band, dlib::rectangle area) {
    std::array<double, 4> sums{};
    area = area.intersect(dlib::rectangle(1, 1, band.nc() - 2, band.nr() - 2));
    if (area.is_empty()) {
        return sums;
    }
    for (long y = area.top(); y <= area.bottom(); ++y) {
        for (long x = area.left(); x <= area.right(); ++x) {
            const double steps[4] = {band(y, x + 1) - band(y, x - 1), band(y - 1, x + 1) - band(y + 1, x - 1),
                                     band(y + 1, x) - band(y - 1, x),
                                     band(y + 1, x + 1) - band(y - 1, x - 1)};
            for (std::size_t i = 0; i < sums.size(); ++i) {
                sums[i] += steps[i] * steps[i];
            }
        }
    }
    return sums;
}

// Median gradient magnitude over the rectangle: a plain cover gives 0 however sharp its edges are.
double MedianGradient(const FloatMatrix& image, dlib::rectangle area) {
    area = area.intersect(dlib::rectangle(1, 1, image.nc() - 2, image.nr() - 2));
    if (area.is_empty()) {
        return 0;
    }
    std::vector<float> magnitudes;
    magnitudes.reserve(area.area());
    for (long y = area.top(); y <= area.bottom(); ++y) {
        for (long x = area.left(); x <= area.right(); ++x) {
            const float gx = (image(y, x + 1) - image(y, x - 1)) / 2;
            const float gy = (image(y + 1, x) - image(y - 1, x)) / 2;
            magnitudes.push_back(std::sqrt(gx * gx + gy * gy));
        }
    }
    const auto middle = magnitudes.begin() + static_cast<long>(magnitudes.size() / 2);
    std::nth_element(magnitudes.begin(), middle, magnitudes.end());
    return *middle;
}

dlib::rectangle Bounds(const std::vector<dlib::dpoint>& parts, std::size_t first, std::size_t last) {
    dlib::rectangle r;
    for (std::size_t i = first; i <= last && i < parts.size(); ++i) {
        r += dlib::point(std::lround(parts[i].x()), std::lround(parts[i].y()));
    }
    return r;
}

} // namespace

void MeasureChip(const dlib::matrix<dlib::rgb_pixel>& chip, const std::vector<dlib::dpoint>& parts,
                 FaceQuality& quality) {
    FloatMatrix grey;
    dlib::assign_image(grey, chip);
    const bool full = parts.size() == 68;
    // The face from the brows to the chin; with 5 points, the middle of the chip.
    const dlib::rectangle face =
        full ? Bounds(parts, 0, 26) : dlib::shrink_rect(dlib::get_rect(grey), grey.nc() / 5);
    const FloatMatrix fine = Blurred(grey, kFine);
    const FloatMatrix middle = Blurred(grey, 2 * kFine);
    const FloatMatrix coarse = Blurred(grey, 4 * kFine);
    // The fine detail in the direction where it is least, against the coarser detail of all directions:
    // a streak of motion blur empties the fine band along it and leaves the coarse band across it.
    // dlib leaves a blur's border, half its filter wide, at 0: the bands are measured inside it.
    const dlib::rectangle measured =
        face.intersect(dlib::shrink_rect(dlib::get_rect(grey), FilterHalf(4 * kFine) + 1));
    const std::array<double, 4> fineBand = DirectedEnergy(Band(fine, middle), measured);
    const std::array<double, 4> coarseBand = DirectedEnergy(Band(middle, coarse), measured);
    const double coarseAll = coarseBand[0] + coarseBand[1] + coarseBand[2] + coarseBand[3];
    quality.sharpness =
        coarseAll > 0 ? 4 * *std::min_element(fineBand.begin(), fineBand.end()) / coarseAll : 0;

    if (full) {
        // Brows and eyes against the nose's lower end and the mouth: a plain cover over either leaves
        // it far less detail than the other, whatever the light and the face's own texture.
        const dlib::rectangle eyes = Bounds(parts, 17, 26) + Bounds(parts, 36, 47);
        const dlib::rectangle mouth = Bounds(parts, 31, 35) + Bounds(parts, 48, 67);
        constexpr double kFloor = 0.05; // a grey level's fraction: two plain regions compare as equal
        const double eyesDetail = MedianGradient(fine, eyes) + kFloor;
        const double mouthDetail = MedianGradient(fine, mouth) + kFloor;
        quality.eyes = eyesDetail / mouthDetail;
        quality.mouth = mouthDetail / eyesDetail;
        const double eyeSpan = parts[45].x() - parts[36].x();
        quality.yaw = eyeSpan > 0 ? (parts[30].x() - (parts[36].x() + parts[45].x()) / 2) / eyeSpan : 0;
    }

    const dlib::rectangle inside = face.intersect(dlib::get_rect(grey));
    double sum = 0;
    double squares = 0;
    for (long y = inside.top(); y <= inside.bottom(); ++y) {
        for (long x = inside.left(); x <= inside.right(); ++x) {
            sum += grey(y, x);
            squares += static_cast<double>(grey(y, x)) * grey(y, x);
        }
    }
    const double count = static_cast<double>(std::max<unsigned long>(1, inside.area()));
    quality.brightness = sum / count;
    quality.contrast = std::sqrt(std::max(0.0, squares / count - quality.brightness * quality.brightness));
}

double Blockiness(const RgbImage& image, const FaceBox& box) {
    constexpr long kBlock = 8;
    // Enough rows and columns for a steady figure, few enough to stay fast on a large face.
    constexpr long kMaxLines = 256;
    const long left = std::max(box.left, 0L);
    const long top = std::max(box.top, 0L);
    const long right = std::min(box.left + box.width, static_cast<long>(image.width));
    const long bottom = std::min(box.top + box.height, static_cast<long>(image.height));
    if (right - left < 4 * kBlock || bottom - top < 4 * kBlock) {
        return 1;
    }
    const auto luma = [&image](long x, long y) {
        const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 3];
        return (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000.0;
    };
    double edge = 0, within = 0;
    long edges = 0, withins = 0;
    const auto add = [&](double step, bool onGrid) {
        (onGrid ? edge : within) += step;
        ++(onGrid ? edges : withins);
    };
    const long rowStep = std::max(1L, (bottom - top) / kMaxLines);
    for (long y = top; y < bottom; y += rowStep) {
        for (long x = left; x + 1 < right; ++x) {
            add(std::abs(luma(x + 1, y) - luma(x, y)), (x + 1) % kBlock == 0);
        }
    }
    const long columnStep = std::max(1L, (right - left) / kMaxLines);
    for (long x = left; x < right; x += columnStep) {
        for (long y = top; y + 1 < bottom; ++y) {
            add(std::abs(luma(x, y + 1) - luma(x, y)), (y + 1) % kBlock == 0);
        }
    }
    // One grey level added to both: a flat region has no blocks to show.
    return (edge / std::max(1L, edges) + 1) / (within / std::max(1L, withins) + 1);
}

} // namespace ovrano::faced
