// From descriptor distance to the similarity percentage that the comparison endpoint answers. Each kind
// of descriptor has its own distance and match distance; the percentage means the same for all.
#pragma once

#include "faced/engine/FaceEngine.h"

namespace ovrano::faced {

// Below this Euclidean distance two dlib descriptors belong to one person.
inline constexpr double kMatchDistance = 0.6;
// Below this cosine distance two faceplugin descriptors belong to one person; chosen on labelled photos
// of East Asian and other people (ovrano-faced-groups, README).
inline constexpr double kFacepluginMatchDistance = 0.65;
// The similarity at the match distance: the threshold a client compares against.
inline constexpr double kMatchSimilarity = 80.0;

// The match distance of the kind.
double MatchDistance(DescriptorKind kind);

// Whether two descriptors can be compared: of one kind, each of its length.
bool Comparable(const FaceDescriptor& a, const FaceDescriptor& b);

// Euclidean for dlib's descriptors, cosine distance (1 - cosine) for faceplugin's; NaN for descriptors
// that are not Comparable, so that no such pair ever matches.
double DescriptorDistance(const FaceDescriptor& a, const FaceDescriptor& b);

// 100 at distance 0, kMatchSimilarity at matchDistance, 0 from twice matchDistance on; linear in between,
// so that the percentage falls as the distance grows. 0 for NaN.
double SimilarityFromDistance(double distance, double matchDistance = kMatchDistance);

} // namespace ovrano::faced
