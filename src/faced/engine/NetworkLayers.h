// What the networks share: feature maps, the layers a NetGraph is built of (NetRunner.h runs them), the
// picture resampled into a network's square input, the tensors of a manifest by name, and the boxes the
// detectors score with the suppression of overlaps.
#pragma once

#include "faced/engine/WeightFile.h"
#include "payload/image/RgbImage.h"
#include "platform/Expected.h"

#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace ovrano::faced {

// A feature map of one picture, channels innermost.
struct FeatureMap {
    int height = 0;
    int width = 0;
    int channels = 0;
    std::vector<float> values;

    FeatureMap() = default;
    FeatureMap(int h, int w, int c)
        : height(h), width(w), channels(c), values(static_cast<std::size_t>(h) * w * c) {}
    float* At(int y, int x) { return &values[(static_cast<std::size_t>(y) * width + x) * channels]; }
    const float* At(int y, int x) const {
        return &values[(static_cast<std::size_t>(y) * width + x) * channels];
    }
};

enum class Activation { kNone, kRelu, kRelu6 };

// Output size and the padding before the first row or column of a window sliding over `in` pixels.
// "Same" keeps every input pixel (the extra padding, if odd, goes after the last); "valid" pads nothing.
struct Extent {
    int out = 0;
    int before = 0;
};
Extent WindowExtent(int in, int size, int stride, bool same);

// A convolution with a square kernel; filters are [size, size, in, out], the bias per output channel.
struct ConvLayer {
    int size = 1;
    int stride = 1;
    int in = 0;
    int out = 0;
    bool same = true;
    Activation activation = Activation::kRelu6;
    std::vector<float> filters;
    std::vector<float> bias;
};

// A square convolution per channel ("same" padding), then a per-channel scale and offset (a folded batch
// norm; none when both are empty) and the activation. Filters are [size, size, channels].
struct DepthwiseLayer {
    int size = 3;
    int stride = 1;
    int channels = 0;
    Activation activation = Activation::kRelu6;
    std::vector<float> filters;
    std::vector<float> scale;
    std::vector<float> offset;
};

// The picture padded below or right with black to a square of `side` pixels, resampled to `size` x
// `size` (the mean of the pixels covered when shrinking, bilinear when enlarging), each value v then
// given as v / divisor + offset.
FeatureMap SquareInput(const RgbImage& image, double side, int size, float divisor, float offset);

// The square of `side` pixels whose top left corner is (left, top) in the picture, black where it lies
// outside the picture, resampled and scaled as SquareInput does.
FeatureMap RegionInput(const RgbImage& image, long left, long top, double side, int size, float divisor,
                       float offset);

// The tensors of a manifest by name; the big ones may be moved out of it into the layers.
class TensorTable {
public:
    explicit TensorTable(std::vector<WeightTensor>& tensors);

    // The tensor of that name and shape; fails, naming it, when it is missing or has another shape.
    Expected<WeightTensor*> Get(const std::string& name, const std::vector<int>& shape) const;

private:
    std::map<std::string, WeightTensor*> m_byName;
};

float Sigmoid(float x);

// A box as fractions of a network's square input: y first, as the networks write them.
struct NetBox {
    float top = 0;
    float left = 0;
    float bottom = 0;
    float right = 0;
};

// Intersection over union of two boxes; 0 when either is empty.
float BoxOverlap(const NetBox& a, const NetBox& b);

// Greedy non-maximum suppression: of the boxes scoring above minScore, best first, each one that
// overlaps an already chosen box by more than maxOverlap is dropped. Returns at most maxResults indices,
// best score first. boxes and scores are of equal length.
std::vector<std::size_t> SuppressOverlaps(std::span<const NetBox> boxes, std::span<const float> scores,
                                          float minScore, float maxOverlap, std::size_t maxResults);

} // namespace ovrano::faced
