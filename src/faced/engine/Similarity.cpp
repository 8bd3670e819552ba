#include "faced/engine/Similarity.h"

#include <algorithm>
#include <cmath>

namespace ovrano::faced {

double DescriptorDistance(const FaceDescriptor& a, const FaceDescriptor& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    return std::sqrt(sum);
}

double SimilarityFromDistance(double distance) {
    if (std::isnan(distance)) {
        return 0.0;
    }
    if (distance <= 0) {
        return 100.0;
    }
    if (distance <= kMatchDistance) {
        return 100.0 - distance / kMatchDistance * (100.0 - kMatchSimilarity);
    }
    return std::max(0.0, kMatchSimilarity - (distance - kMatchDistance) / kMatchDistance * kMatchSimilarity);
}

} // namespace ovrano::faced
