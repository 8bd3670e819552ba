#include "faced/engine/align/FivePointChip.h"

#include <opencv2/imgproc.hpp>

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

std::optional<cv::Mat> FivePointChip(const UprightFace& face) {
    const auto points = FivePointsOf(face.landmarks);
    if (!points || face.pixels == nullptr || face.width <= 0 || face.height <= 0) {
        return std::nullopt;
    }
    const std::array<double, 6> transform = SimilarityTransform(*points, kFivePointTemplate);
    // The picture is only read: OpenCV's header over it takes no copy and gives none of its bytes away.
    const cv::Mat picture(static_cast<int>(face.height), static_cast<int>(face.width), CV_8UC3,
                          const_cast<std::uint8_t*>(face.pixels), static_cast<std::size_t>(face.stride));
    const cv::Mat matrix(2, 3, CV_64F, const_cast<double*>(transform.data()));
    cv::Mat chip;
    // Bicubic keeps more of the finest detail than bilinear when the face is enlarged, as most are.
    cv::warpAffine(picture, chip, matrix, cv::Size(kFivePointChipSide, kFivePointChipSide), cv::INTER_CUBIC,
                   cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0));
    return chip;
}

} // namespace ovrano::faced
