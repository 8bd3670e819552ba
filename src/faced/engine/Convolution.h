// The layers that the networks on face-api weights are built of, run on the CPU: feature maps with the
// channels innermost, convolutions as matrix products (BLAS), convolutions per channel, the resampling
// of a picture into a network's input, and the table of a manifest's tensors by name.
#pragma once

#include "faced/engine/WeightFile.h"
#include "platform/Expected.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace ovrano::faced {

// A feature map, channels innermost.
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

// What a layer does to its output last.
enum class Activation {
    kNone,
    kRelu,  // max(0, x)
    kRelu6, // clipped to 0..6
};

// A convolution with a square kernel; filters are [size, size, in, out], the bias per output channel.
// "Same" padding as TensorFlow has it: an odd extra row or column goes after the last.
struct Conv {
    int size = 1;
    int stride = 1;
    int in = 0;
    int out = 0;
    Activation activation = Activation::kNone;
    std::vector<float> filters;
    std::vector<float> bias;
};

// A 3 x 3 convolution per channel, then a per-channel scale and offset (a folded batch norm; none when
// both are empty) and the activation.
struct Depthwise {
    int stride = 1;
    int channels = 0;
    std::vector<float> filters; // [3, 3, channels]
    std::vector<float> scale;
    std::vector<float> offset;
    Activation activation = Activation::kNone;
};

FeatureMap Convolve(const FeatureMap& input, const Conv& conv);
FeatureMap ConvolveDepthwise(const FeatureMap& input, const Depthwise& layer);

// The source pixels that make up one pixel of a resampled line, with their weights.
struct Taps {
    int first = 0;
    std::vector<float> weights;
};

// How each of `out` pixels draws on a line of `length` pixels that starts `before` pixels into a line
// of `padded` pixels (the rest black) resampled to `out` pixels: the mean of the pixels it covers when
// shrinking, bilinear when enlarging. Pixels of the padding add nothing.
std::vector<Taps> ResampleTaps(int length, double before, double padded, int out);

// The tensors of a manifest by name; the big ones may be moved out of it into the layers.
class TensorTable {
public:
    explicit TensorTable(std::vector<WeightTensor>& tensors);

    // The tensor of that name and shape; fails, naming it, when it is missing or has another shape.
    Expected<WeightTensor*> Get(const std::string& name, const std::vector<int>& shape) const;

private:
    std::map<std::string, WeightTensor*> m_byName;
};

} // namespace ovrano::faced
