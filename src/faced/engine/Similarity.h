// From descriptor distance to the similarity percentage that the comparison endpoint answers.
#pragma once

#include "faced/engine/FaceEngine.h"

namespace ovrano::faced {

// Below this Euclidean distance two descriptors belong to one person.
inline constexpr double kMatchDistance = 0.6;
// The similarity at kMatchDistance: the threshold a client compares against.
inline constexpr double kMatchSimilarity = 80.0;

double DescriptorDistance(const FaceDescriptor& a, const FaceDescriptor& b);

// 100 at distance 0, kMatchSimilarity at kMatchDistance, 0 from twice kMatchDistance on; linear in
// between, so that the percentage falls as the distance grows.
double SimilarityFromDistance(double distance);

} // namespace ovrano::faced
