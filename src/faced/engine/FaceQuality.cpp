#include "faced/engine/FaceQuality.h"

#include <algorithm>
#include <cmath>

namespace ovrano::faced {

namespace {

// A face whose box lies less than this much inside the picture is no face.
constexpr double kMinVisible = 0.5;
// The limits of a face that is described, measured on the labelled photos under the conditions of
// ovrano-faced-conditions (see the README): every original passes; the degraded faces whose
// descriptors reached another person's at 80 or more fall below them.
constexpr double kMinWidth = 32;
constexpr double kMinSharpness = 0.35;
constexpr double kMaxBlockiness = 3.9;
constexpr double kMinEyes = 0.3;
constexpr double kMinMouth = 0.45;
constexpr double kMinContrast = 3;
constexpr double kMaxYaw = 0.45;

} // namespace

double VisibleShare(const FaceBox& box, int width, int height) {
    if (box.width <= 0 || box.height <= 0) {
        return 0;
    }
    const long left = std::max(box.left, 0L);
    const long top = std::max(box.top, 0L);
    const long right = std::min(box.left + box.width, static_cast<long>(width));
    const long bottom = std::min(box.top + box.height, static_cast<long>(height));
    if (right <= left || bottom <= top) {
        return 0;
    }
    return static_cast<double>(right - left) * static_cast<double>(bottom - top) /
           (static_cast<double>(box.width) * static_cast<double>(box.height));
}

FaceQuality FaceEngine::Judge(const RgbImage& image, const DetectedFace& face) {
    FaceQuality quality;
    quality.width = static_cast<double>(face.box.width);
    quality.visible = VisibleShare(face.box, image.width, image.height);
    quality.score = face.score;
    return quality;
}

bool MostlyOutside(const FaceBox& box, int width, int height) {
    return VisibleShare(box, width, height) < kMinVisible;
}

std::string Refusal(const FaceQuality& quality) {
    if (quality.visible < kMinVisible) {
        return "face mostly outside the picture";
    }
    if (!quality.measured) {
        return {};
    }
    if (quality.width < kMinWidth) {
        return "face too small";
    }
    if (quality.contrast < kMinContrast) {
        return "face too dark";
    }
    if (quality.blockiness > kMaxBlockiness) {
        return "picture too compressed";
    }
    if (quality.eyes < kMinEyes || quality.mouth < kMinMouth) {
        return "face covered";
    }
    if (quality.sharpness < kMinSharpness) {
        return "face too blurred";
    }
    if (std::abs(quality.yaw) > kMaxYaw) {
        return "face turned too far aside";
    }
    return {};
}

double MatchMargin(const FaceQuality& quality) {
    if (!quality.measured) {
        return 0;
    }
    return 0;
}

} // namespace ovrano::faced
