// The aligned face that ArcFace-style descriptors read: five points of the face (eye centres, nose tip,
// mouth corners) brought by a similarity transform (turn, uniform scale, shift) as near as they go to
// their places in a 112 x 112 template, and the picture resampled there.
#pragma once

#include "faced/engine/describe/Descriptor.h"

#include <array>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <span>

namespace ovrano::faced {

inline constexpr int kFivePointChipSide = 112;

using FivePoints = std::array<FacePoint, 5>;

// Where the left eye (on the picture's left), the right eye, the nose tip and the left and right mouth
// corners lie in the chip.
extern const FivePoints kFivePointTemplate;

// The five points of 68 landmarks: the middle of each eye's six points, the nose tip (30) and the outer
// mouth corners (48, 54). Nullopt for any other number of landmarks.
std::optional<FivePoints> FivePointsOf(std::span<const FacePoint> landmarks);

// The similarity transform, least squares, that takes `from` nearest to `to`, as the 2 x 3 matrix
// [a -b tx; b a ty] (row-major). Points that all coincide give the shift onto the middle of `to`.
std::array<double, 6> SimilarityTransform(const FivePoints& from, const FivePoints& to);

// The kFivePointChipSide square RGB chip (CV_8UC3) of the face, resampled bicubic; a face larger than the
// chip is first averaged down to its scale. Outside the picture the chip is black, as the networks of
// this family were trained. Nullopt when the face lacks 68 landmarks.
std::optional<cv::Mat> FivePointChip(const UprightFace& face);

} // namespace ovrano::faced
