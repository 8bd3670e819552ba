/*
 * Compares two face descriptors and turns the result into a percentage. DescriptorDistance first
 * asks Comparable, which takes the expected length from DescriptorLength, then measures a cosine
 * or a Euclidean distance depending on the kind. SimilarityFromDistance scales that distance by
 * the match distance, so a caller must pass the MatchDistance of the descriptors' own kind; the
 * default is dlib's. The NaN of an unfit pair ends as a similarity of 0.
 */
#include "faced/engine/Similarity.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ovrano::faced {

std::size_t DescriptorLength(DescriptorKind kind) {
    switch (kind) {
    case DescriptorKind::kDlib:
        return 128;
    case DescriptorKind::kFaceplugin:
        return 512;
    }
    return 0;
}

std::string_view DescriptorName(DescriptorKind kind) {
    switch (kind) {
    case DescriptorKind::kDlib:
        return "dlib";
    case DescriptorKind::kFaceplugin:
        return "faceplugin";
    }
    return "unknown";
}

double MatchDistance(DescriptorKind kind) {
    return kind == DescriptorKind::kFaceplugin ? kFacepluginMatchDistance : kMatchDistance;
}

bool Comparable(const FaceDescriptor& a, const FaceDescriptor& b) {
    // Length 0 means a kind the switch does not list; without that test two empty descriptors of
    // such a kind would pass.
    const std::size_t length = DescriptorLength(a.kind);
    return a.kind == b.kind && length != 0 && a.values.size() == length && b.values.size() == length;
}

double DescriptorDistance(const FaceDescriptor& a, const FaceDescriptor& b) {
    if (!Comparable(a, b)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (a.kind == DescriptorKind::kFaceplugin) {
        double dot = 0;
        double aa = 0;
        double bb = 0;
        for (std::size_t i = 0; i < a.values.size(); ++i) {
            dot += static_cast<double>(a.values[i]) * b.values[i];
            aa += static_cast<double>(a.values[i]) * a.values[i];
            bb += static_cast<double>(b.values[i]) * b.values[i];
        }
        // A descriptor of zeros points nowhere: as far from every other as opposite ones.
        if (aa == 0 || bb == 0) {
            return 2.0;
        }
        // Rounding can push the cosine slightly past 1 or -1, hence the clamp.
        return std::clamp(1.0 - dot / std::sqrt(aa * bb), 0.0, 2.0);
    }
    double sum = 0;
    for (std::size_t i = 0; i < a.values.size(); ++i) {
        const double d = static_cast<double>(a.values[i]) - b.values[i];
        sum += d * d;
    }
    return std::sqrt(sum);
}

double SimilarityFromDistance(double distance, double matchDistance) {
    if (std::isnan(distance)) {
        return 0.0;
    }
    if (distance <= 0) {
        return 100.0;
    }
    if (distance <= matchDistance) {
        // With a match distance of 0.6, a distance of 0.3 gives 100 - 0.5 * 20 = 90; past the
        // match, 0.9 gives 80 - 0.5 * 80 = 40.
        return 100.0 - distance / matchDistance * (100.0 - kMatchSimilarity);
    }
    return std::max(0.0, kMatchSimilarity - (distance - matchDistance) / matchDistance * kMatchSimilarity);
}

} // namespace ovrano::faced
