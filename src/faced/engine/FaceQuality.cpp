#include "faced/engine/FaceQuality.h"

#include "faced/engine/Similarity.h"

#include <algorithm>
#include <cmath>

namespace ovrano::faced {

namespace {

// A face whose box lies less than this much inside the picture is no face.
constexpr double kMinVisible = 0.5;
// A box larger than the picture's shorter side is a face only when the detector scores it at least this
// much: the false boxes seen in blurred photos scored 0.03 and 0.09, the faces of tight crops 0.11 and
// more.
constexpr double kMinScoreOfLargeBox = 0.1;
// The limits of a face that is described, measured on the labelled photos under the conditions of
// ovrano-faced-conditions (see the README): every original passes; between a limit and the figure of a
// plain portrait (kGood...), the match margin grows instead.
constexpr double kMinWidth = 32;
constexpr double kMinSharpness = 0.1;
// With the faceplugin descriptor, the blurred faces of the labelled photos (sharpness 0.09 to 0.25)
// lay too far from their own person to be answered right (52% of their same-person pairs at the match
// distance); from 0.25 on, 97.8% of every condition's same-person pairs were.
constexpr double kFacepluginMinSharpness = 0.25;
constexpr double kMaxBlockiness = 5.0;
constexpr double kMinEyes = 0.3;
constexpr double kMinMouth = 0.45;
constexpr double kMinContrast = 3;
constexpr double kMaxYaw = 0.45;
// The figures from which a face is as good as a plain portrait: the poorest of the labelled originals,
// except the eyes, whose margin starts higher, at 0.9, so that covered eyes with a landmark fit beside
// the cover (0.77) compare stricter; and the width, below which a face holds less detail than the
// descriptor reads (a face 37 px wide matched another person at 80.3 without a margin).
constexpr double kGoodSharpness = 0.55;
constexpr double kGoodBlockiness = 1.4;
constexpr double kGoodEyes = 0.9;
constexpr double kGoodWidth = 80;
constexpr double kGoodMouth = 0.53;
// Brightness has no limit, but past the brightest original (174.6 of 255) the light washes out the
// face's detail and its descriptor drifts: overexposed 2.2 times, three faces matched another person
// at up to 81.4 without a margin. From kGoodBrightness the margin grows to its most at kBrightest.
constexpr double kGoodBrightness = 175;
constexpr double kBrightest = 225;
// The margin of a face at a limit. The descriptors of degraded faces came as close as 0.58 to
// another person's; the same person of the originals lies up to 0.548 apart, with margins of 0.045 and 0
// on the two faces.
constexpr double kMaxMargin = 0.06;

// Where a figure lies from its good level (0) to its limit (1).
double Shortfall(double figure, double good, double limit) {
    return std::clamp((good - figure) / (good - limit), 0.0, 1.0);
}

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

bool ImplausiblyLarge(const FaceBox& box, double score, int width, int height) {
    const long shorter = std::min(width, height);
    return score < kMinScoreOfLargeBox && std::max(box.width, box.height) > shorter;
}

std::string Refusal(const FaceQuality& quality, DescriptorKind kind) {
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
    if (quality.sharpness < (kind == DescriptorKind::kFaceplugin ? kFacepluginMinSharpness : kMinSharpness)) {
        return "face too blurred";
    }
    if (std::abs(quality.yaw) > kMaxYaw) {
        return "face turned too far aside";
    }
    return {};
}

double MatchMargin(const FaceQuality& quality, DescriptorKind kind) {
    if (!quality.measured) {
        return 0;
    }
    double worst = std::max({Shortfall(quality.sharpness, kGoodSharpness, kMinSharpness),
                             Shortfall(quality.eyes, kGoodEyes, kMinEyes),
                             Shortfall(quality.mouth, kGoodMouth, kMinMouth),
                             Shortfall(-quality.blockiness, -kGoodBlockiness, -kMaxBlockiness),
                             Shortfall(-quality.brightness, -kGoodBrightness, -kBrightest)});
    if (kind != DescriptorKind::kFaceplugin) {
        worst = std::max(worst, Shortfall(quality.width, kGoodWidth, kMinWidth));
    }
    return kMaxMargin * worst;
}

Match JudgeMatch(double distance, const FaceQuality& a, const FaceQuality& b, DescriptorKind kind) {
    const double matchDistance = MatchDistance(kind);
    Match match;
    match.distance = distance;
    match.margin = (MatchMargin(a, kind) + MatchMargin(b, kind)) * matchDistance / kMatchDistance;
    // A poor face's descriptor drifts: the pair is judged as if it lay further apart.
    match.similarity = SimilarityFromDistance(distance + match.margin, matchDistance);
    match.samePerson = distance + match.margin < matchDistance;
    return match;
}

} // namespace ovrano::faced
