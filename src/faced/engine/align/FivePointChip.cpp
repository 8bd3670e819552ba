#include "faced/engine/align/FivePointChip.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <utility>

namespace ovrano::faced {

const FivePoints kFivePointTemplate = {
    {{38.2946, 51.6963}, {73.5318, 51.5014}, {56.0252, 71.7366}, {41.5493, 92.3655}, {70.7299, 92.2041}}};

std::optional<FivePoints> FivePointsOf(std::span<const FacePoint> landmarks) {
    if (landmarks.size() != 68) {
        return std::nullopt;
    }
    const auto mean = [&landmarks](std::size_t first, std::size_t last) {
        FacePoint sum;
        for (std::size_t i = first; i <= last; ++i) {
            sum.x += landmarks[i].x;
            sum.y += landmarks[i].y;
        }
        const double count = static_cast<double>(last - first + 1);
        return FacePoint{sum.x / count, sum.y / count};
    };
    return FivePoints{mean(36, 41), mean(42, 47), landmarks[30], landmarks[48], landmarks[54]};
}

std::array<double, 6> SimilarityTransform(const FivePoints& from, const FivePoints& to) {
    FacePoint fromMean;
    FacePoint toMean;
    for (std::size_t i = 0; i < from.size(); ++i) {
        fromMean.x += from[i].x / from.size();
        fromMean.y += from[i].y / from.size();
        toMean.x += to[i].x / to.size();
        toMean.y += to[i].y / to.size();
    }
    // With both sets centred, a = sum(p.q) / sum(p.p) and b = sum(p x q) / sum(p.p).
    double dot = 0;
    double cross = 0;
    double spread = 0;
    for (std::size_t i = 0; i < from.size(); ++i) {
        const double px = from[i].x - fromMean.x;
        const double py = from[i].y - fromMean.y;
        const double qx = to[i].x - toMean.x;
        const double qy = to[i].y - toMean.y;
        dot += px * qx + py * qy;
        cross += px * qy - py * qx;
        spread += px * px + py * py;
    }
    const double a = spread > 0 ? dot / spread : 1;
    const double b = spread > 0 ? cross / spread : 0;
    return {a, -b, toMean.x - a * fromMean.x + b * fromMean.y,
            b, a,  toMean.y - b * fromMean.x - a * fromMean.y};
}

namespace {

// The part of the picture that the chip shows, shrunk by averaging blocks of `factor` x `factor` pixels
// (whole blocks: OpenCV's quick path), and the transform from it onto the chip: resampling a face far
// larger than the chip straight from the picture would read a few of its pixels and alias the rest.
// Nullopt when the chip shows none of the picture.
std::optional<std::pair<cv::Mat, std::array<double, 6>>>
Shrunk(const cv::Mat& picture, const std::array<double, 6>& transform, double scale, int factor) {
    const double a = transform[0];
    const double b = transform[3];
    double left = picture.cols, top = picture.rows, right = 0, bottom = 0;
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}}) {
        // The inverse of the similarity transform, at a corner of the chip.
        const double u = x * kFivePointChipSide - transform[2];
        const double v = y * kFivePointChipSide - transform[5];
        const double px = (a * u + b * v) / (scale * scale);
        const double py = (-b * u + a * v) / (scale * scale);
        left = std::min(left, px);
        top = std::min(top, py);
        right = std::max(right, px);
        bottom = std::max(bottom, py);
    }
    cv::Rect part =
        cv::Rect(cv::Point(static_cast<int>(std::floor(left)) - 2, static_cast<int>(std::floor(top)) - 2),
                 cv::Point(static_cast<int>(std::ceil(right)) + 3, static_cast<int>(std::ceil(bottom)) + 3)) &
        cv::Rect(0, 0, picture.cols, picture.rows);
    part.width -= part.width % factor;
    part.height -= part.height % factor;
    if (part.empty()) {
        return std::nullopt;
    }
    cv::Mat shrunk;
    cv::resize(picture(part), shrunk, cv::Size(part.width / factor, part.height / factor), 0, 0,
               cv::INTER_AREA);
    // A pixel q of the shrunk part stands where the picture's k (q + 0.5) - 0.5 is, from the part's corner.
    const double k = factor;
    const double ox = part.x + 0.5 * k - 0.5;
    const double oy = part.y + 0.5 * k - 0.5;
    return std::pair{shrunk, std::array<double, 6>{a * k, -b * k, a * ox - b * oy + transform[2], b * k,
                                                   a * k, b * ox + a * oy + transform[5]}};
}

} // namespace

std::optional<cv::Mat> FivePointChip(const UprightFace& face) {
    const auto points = FivePointsOf(face.landmarks);
    if (!points || face.pixels == nullptr || face.width <= 0 || face.height <= 0) {
        return std::nullopt;
    }
    std::array<double, 6> transform = SimilarityTransform(*points, kFivePointTemplate);
    // The picture is only read: OpenCV's header over it takes no copy and gives none of its bytes away.
    cv::Mat picture(static_cast<int>(face.height), static_cast<int>(face.width), CV_8UC3,
                    const_cast<std::uint8_t*>(face.pixels), static_cast<std::size_t>(face.stride));
    // A face up to twice the chip's size loses little to bicubic resampling alone.
    const double scale = std::hypot(transform[0], transform[3]);
    const int factor = scale > 0 ? static_cast<int>(std::min(1.0 / scale + 1e-6, 64.0)) : 1;
    if (factor >= 2) {
        auto shrunk = Shrunk(picture, transform, scale, factor);
        if (!shrunk) {
            return cv::Mat(kFivePointChipSide, kFivePointChipSide, CV_8UC3, cv::Scalar(0, 0, 0));
        }
        picture = std::move(shrunk->first);
        transform = shrunk->second;
    }
    const cv::Mat matrix(2, 3, CV_64F, transform.data());
    cv::Mat chip;
    // Bicubic keeps more of the finest detail than bilinear where the face is enlarged, as most are.
    cv::warpAffine(picture, chip, matrix, cv::Size(kFivePointChipSide, kFivePointChipSide), cv::INTER_CUBIC,
                   cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0));
    return chip;
}

} // namespace ovrano::faced
