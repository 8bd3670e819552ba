/*
 * Holds the arithmetic around the networks: window sizes, picture resampling, tensor lookup and
 * the choice among scored boxes. A picture region is cut to the part inside the picture, and each
 * axis gets a list of source pixels and weights. The columns are resampled first and the rows
 * second, after which the values are scaled. Box suppression sorts the candidates by score and
 * measures each against the boxes already chosen.
 */
#include "faced/engine/NetworkLayers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ovrano::faced {

namespace {

// The source pixels that make up one pixel of a resampled line, with their weights.
struct Taps {
    // Index of the source pixel that weights[0] applies to; the others follow it. With no weights
    // the output pixel lies wholly in the padding and stays black.
    int first = 0;
    std::vector<float> weights;
};

// How each of `out` pixels draws on a line of `length` pixels that starts `before` pixels into a line
// of `padded` pixels (the rest black) resampled to `out` pixels: the mean of the pixels it covers when
// shrinking, bilinear when enlarging. Pixels of the padding add nothing.
std::vector<Taps> ResampleTaps(int length, double before, double padded, int out) {
    const double step = padded / out;
    std::vector<Taps> taps(out);
    for (int i = 0; i < out; ++i) {
        Taps& tap = taps[i];
        if (step >= 1) {
            // The span [from, to) of the padded line, in the line's own pixels.
            const double from = i * step - before;
            // With 168 pixels shrunk to 112 the step is 1.5, so output pixel 1 covers 1.5 to 3:
            // half of pixel 1 and all of pixel 2, weighted 1/3 and 2/3. Dividing by the full step,
            // not by the part inside the line, lets padding darken the edge.
            const double to = (i + 1) * step - before;
            tap.first = std::max(0, static_cast<int>(std::floor(from)));
            for (int s = tap.first; s < to && s < length; ++s) {
                const double covered = std::min<double>(to, s + 1) - std::max<double>(from, s);
                tap.weights.push_back(static_cast<float>(std::max(0.0, covered) / step));
            }
        } else {
            // Pixel centres are matched, and the clamp repeats the padded line's end pixels. With
            // 56 pixels enlarged to 112, output pixel 1 falls at 1.5 * 0.5 - 0.5 = 0.25, weighting
            // pixels 0 and 1 by 0.75 and 0.25; output pixel 0 would fall at -0.25 and is held at
            // 0.
            const double centre = std::clamp((i + 0.5) * step - 0.5, 0.0, padded - 1) - before;
            const int below = static_cast<int>(std::floor(centre));
            const float fraction = static_cast<float>(centre - below);
            tap.first = std::max(0, below);
            if (below >= 0 && below < length) {
                tap.weights.push_back(1 - fraction);
            }
            // When below is -1, only this weight is added and first is already 0, so it still
            // lands on the right pixel.
            if (below + 1 >= 0 && below + 1 < length) {
                tap.weights.push_back(fraction);
            }
        }
    }
    return taps;
}

} // namespace

// For 10 pixels, size 5 and stride 2, "valid" gives (10 - 5) / 2 + 1 = 3 windows. "Same" gives 5,
// which need 4 * 2 + 5 - 10 = 3 pixels of padding: 1 before, and 2 left to go after.
Extent WindowExtent(int in, int size, int stride, bool same) {
    if (!same) {
        return {in >= size ? (in - size) / stride + 1 : 0, 0};
    }
    const int out = (in + stride - 1) / stride;
    const int padding = std::max((out - 1) * stride + size - in, 0);
    return {out, padding / 2};
}

FeatureMap SquareInput(const RgbImage& image, double side, int size, float divisor, float offset) {
    return RegionInput(image, 0, 0, side, size, divisor, offset);
}

FeatureMap RegionInput(const RgbImage& image, long left, long top, double side, int size, float divisor,
                       float offset) {
    FeatureMap input(size, size, 3);
    // The region is cut to the picture, and what was cut off in front becomes the taps' padding.
    // With left -10, side 50 and a picture 200 wide, the first column is 0, the width 40 and the
    // padding before it 10.
    const long firstColumn = std::clamp<long>(left, 0, image.width);
    const long firstRow = std::clamp<long>(top, 0, image.height);
    const int width =
        static_cast<int>(std::clamp<long>(std::lround(left + side), 0, image.width) - firstColumn);
    const int height =
        static_cast<int>(std::clamp<long>(std::lround(top + side), 0, image.height) - firstRow);
    // Black becomes 0 / divisor + offset, which is offset. Returning here also keeps the code
    // below from addressing pixels that do not exist.
    if (width <= 0 || height <= 0) {
        std::fill(input.values.begin(), input.values.end(), offset);
        return input;
    }
    const std::vector<Taps> across = ResampleTaps(width, static_cast<double>(firstColumn - left), side, size);
    const std::vector<Taps> down = ResampleTaps(height, static_cast<double>(firstRow - top), side, size);
    // Only the region's own rows are resampled across, and the second pass blends these finished
    // lines. Both passes add to their target, relying on a new FeatureMap being all zeros.
    FeatureMap rows(height, size, 3);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* line =
            &image.pixels[((static_cast<std::size_t>(firstRow) + y) * image.width + firstColumn) * 3];
        for (int x = 0; x < size; ++x) {
            float* value = rows.At(y, x);
            const Taps& tap = across[x];
            for (std::size_t t = 0; t < tap.weights.size(); ++t) {
                const std::uint8_t* pixel = line + static_cast<std::size_t>(tap.first + t) * 3;
                for (int c = 0; c < 3; ++c) {
                    value[c] += tap.weights[t] * pixel[c];
                }
            }
        }
    }
    for (int y = 0; y < size; ++y) {
        const Taps& tap = down[y];
        float* value = input.At(y, 0);
        for (std::size_t t = 0; t < tap.weights.size(); ++t) {
            const float* source = rows.At(tap.first + static_cast<int>(t), 0);
            for (int i = 0; i < size * 3; ++i) {
                value[i] += tap.weights[t] * source[i];
            }
        }
        // Runs after the row's sum is complete and over padding too, so black gets the same
        // scaling as the picture.
        for (int i = 0; i < size * 3; ++i) {
            value[i] = value[i] / divisor + offset;
        }
    }
    return input;
}

TensorTable::TensorTable(std::vector<WeightTensor>& tensors) {
    for (WeightTensor& tensor : tensors) {
        // The table points into the caller's vector, which must outlive it and not be resized. Of
        // two tensors with one name, the first is kept.
        m_byName.emplace(tensor.name, &tensor);
    }
}

Expected<WeightTensor*> TensorTable::Get(const std::string& name, const std::vector<int>& shape) const {
    const auto found = m_byName.find(name);
    if (found == m_byName.end()) {
        return Failure{"the weights lack the tensor " + name};
    }
    if (found->second->shape != shape) {
        std::string expected;
        for (const int dim : shape) {
            expected += (expected.empty() ? "" : ", ") + std::to_string(dim);
        }
        return Failure{name + " does not have the shape [" + expected + "]"};
    }
    return found->second;
}

float Sigmoid(float x) {
    return 1.0f / (1.0f + std::exp(-x));
}

float BoxOverlap(const NetBox& a, const NetBox& b) {
    const float areaA = (a.bottom - a.top) * (a.right - a.left);
    const float areaB = (b.bottom - b.top) * (b.right - b.left);
    // Written as a negated test so that a NaN area also gives 0. Past this point both areas are
    // positive, so the division below has no zero divisor.
    if (!(areaA > 0) || !(areaB > 0)) {
        return 0;
    }
    const float height = std::max(0.0f, std::min(a.bottom, b.bottom) - std::max(a.top, b.top));
    const float width = std::max(0.0f, std::min(a.right, b.right) - std::max(a.left, b.left));
    // Two 2 x 2 boxes shifted by 1 both ways share 1, giving 1 / (4 + 4 - 1), about 0.14.
    const float common = height * width;
    return common / (areaA + areaB - common);
}

std::vector<std::size_t> SuppressOverlaps(std::span<const NetBox> boxes, std::span<const float> scores,
                                          float minScore, float maxOverlap, std::size_t maxResults) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < std::min(boxes.size(), scores.size()); ++i) {
        // A NaN score fails this test, which also keeps the sort's comparison consistent.
        if (scores[i] > minScore) {
            order.push_back(i);
        }
    }
    // Stable, so that of equal scores the earlier box wins, whatever the sort's implementation.
    std::stable_sort(order.begin(), order.end(),
                     [&scores](std::size_t a, std::size_t b) { return scores[a] > scores[b]; });
    std::vector<std::size_t> chosen;
    for (const std::size_t candidate : order) {
        if (chosen.size() >= maxResults) {
            break;
        }
        // Only chosen boxes suppress others. If A overlaps B and B overlaps C but A does not
        // overlap C, then in that score order A and C are kept.
        const bool overlaps = std::any_of(chosen.begin(), chosen.end(), [&](std::size_t kept) {
            return BoxOverlap(boxes[candidate], boxes[kept]) > maxOverlap;
        });
        if (!overlaps) {
            chosen.push_back(candidate);
        }
    }
    return chosen;
}

} // namespace ovrano::faced
