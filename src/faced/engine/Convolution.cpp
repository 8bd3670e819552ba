/*
 * Computes network layers on the CPU and prepares what they need: resampling weights for a picture
 * line and a checked lookup of weight tensors. Both convolutions size their output with the same
 * padding rule, add up the weighted input, then apply the activation in place one pixel at a time.
 * The full convolution gathers receptive fields into a matrix for BLAS, while the per-channel one
 * sums directly into its output. The functions share no state, but the tensor table points into
 * the caller's vector, which must outlive it and not reallocate.
 */
#include "faced/engine/Convolution.h"

#include <algorithm>
#include <cblas.h>
#include <cmath>

namespace ovrano::faced {

namespace {

// Output size and the padding before the first row or column of a convolution that keeps every input
// pixel ("same"): the extra padding, if odd, goes after the last.
struct Extent {
    int out;
    int before;
};

// The output size is the input divided by the stride, rounded up. With in 4, size 3 and stride 2,
// out is 2 and padding is 1, so before is 0 and the extra pixel goes last; with in 5, out is 3 and
// one pixel goes on either side. The floor of 0 matters when the stride exceeds the kernel.
Extent SameExtent(int in, int size, int stride) {
    const int out = (in + stride - 1) / stride;
    const int padding = std::max((out - 1) * stride + size - in, 0);
    return {out, padding / 2};
}

void Activate(float* values, int count, Activation activation) {
    if (activation == Activation::kRelu) {
        for (int i = 0; i < count; ++i) {
            values[i] = std::max(values[i], 0.0f);
        }
    } else if (activation == Activation::kRelu6) {
        for (int i = 0; i < count; ++i) {
            values[i] = std::clamp(values[i], 0.0f, 6.0f);
        }
    }
}

} // namespace

// The input's channel count must equal conv.in, because the copies and the product step by it
// without checking.
FeatureMap Convolve(const FeatureMap& input, const Conv& conv) {
    const Extent rows = SameExtent(input.height, conv.size, conv.stride);
    const Extent cols = SameExtent(input.width, conv.size, conv.stride);
    FeatureMap output(rows.out, cols.out, conv.out);
    const int pixels = rows.out * cols.out;
    const int depth = conv.size * conv.size * conv.in;
    const float* columns = input.values.data();
    std::vector<float> gathered;
    // A 1 x 1 kernel with stride 1 needs no gathering: the input's values already form one row of
    // conv.in numbers per pixel.
    if (conv.size != 1 || conv.stride != 1) {
        // Each output pixel's receptive field as one row, in the filters' order (ky, kx, in).
        gathered.assign(static_cast<std::size_t>(pixels) * depth, 0.0f);
        for (int oy = 0; oy < rows.out; ++oy) {
            for (int ox = 0; ox < cols.out; ++ox) {
                float* row = &gathered[(static_cast<std::size_t>(oy) * cols.out + ox) * depth];
                for (int ky = 0; ky < conv.size; ++ky) {
                    const int iy = oy * conv.stride - rows.before + ky;
                    if (iy < 0 || iy >= input.height) {
                        continue;
                    }
                    for (int kx = 0; kx < conv.size; ++kx) {
                        const int ix = ox * conv.stride - cols.before + kx;
                        if (ix >= 0 && ix < input.width) {
                            std::copy_n(input.At(iy, ix), conv.in, row + (ky * conv.size + kx) * conv.in);
                        }
                    }
                }
            }
        }
        columns = gathered.data();
    }
    // The filters, read as depth rows by conv.out columns, turn each gathered row into one output
    // pixel. The factor 0 for the output overwrites it instead of adding to it.
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, pixels, conv.out, depth, 1.0f, columns, depth,
                conv.filters.data(), conv.out, 0.0f, output.values.data(), conv.out);
    for (int p = 0; p < pixels; ++p) {
        float* value = &output.values[static_cast<std::size_t>(p) * conv.out];
        for (int c = 0; c < conv.out; ++c) {
            value[c] += conv.bias[c];
        }
        Activate(value, conv.out, conv.activation);
    }
    return output;
}

// Sums build up in the output, which relies on a new FeatureMap starting at zero.
FeatureMap ConvolveDepthwise(const FeatureMap& input, const Depthwise& layer) {
    const Extent rows = SameExtent(input.height, 3, layer.stride);
    const Extent cols = SameExtent(input.width, 3, layer.stride);
    const int channels = layer.channels;
    const bool normed = !layer.scale.empty();
    FeatureMap output(rows.out, cols.out, channels);
    for (int oy = 0; oy < rows.out; ++oy) {
        for (int ox = 0; ox < cols.out; ++ox) {
            float* sum = output.At(oy, ox);
            for (int ky = 0; ky < 3; ++ky) {
                const int iy = oy * layer.stride - rows.before + ky;
                if (iy < 0 || iy >= input.height) {
                    continue;
                }
                for (int kx = 0; kx < 3; ++kx) {
                    const int ix = ox * layer.stride - cols.before + kx;
                    if (ix < 0 || ix >= input.width) {
                        continue;
                    }
                    const float* value = input.At(iy, ix);
                    const float* weight = &layer.filters[static_cast<std::size_t>(ky * 3 + kx) * channels];
                    for (int c = 0; c < channels; ++c) {
                        sum[c] += value[c] * weight[c];
                    }
                }
            }
            // Scale and offset apply to the finished sum and must precede the activation, which
            // would otherwise clip the wrong values. A non-empty scale requires an offset just as
            // long.
            if (normed) {
                for (int c = 0; c < channels; ++c) {
                    sum[c] = sum[c] * layer.scale[c] + layer.offset[c];
                }
            }
            Activate(sum, channels, layer.activation);
        }
    }
    return output;
}

// Shrinking a 2-pixel line with before 1, padded 4 and out 2 gives step 2. Output 0 spans -1 to 1
// and takes pixel 0 with weight 0.5; the missing half is black, so weights may sum to less than 1.
std::vector<Taps> ResampleTaps(int length, double before, double padded, int out) {
    const double step = padded / out;
    std::vector<Taps> taps(out);
    for (int i = 0; i < out; ++i) {
        Taps& tap = taps[i];
        if (step >= 1) {
            // The span [from, to) of the padded line, in the line's own pixels.
            const double from = i * step - before;
            const double to = (i + 1) * step - before;
            tap.first = std::max(0, static_cast<int>(std::floor(from)));
            for (int s = tap.first; s < to && s < length; ++s) {
                const double covered = std::min<double>(to, s + 1) - std::max<double>(from, s);
                tap.weights.push_back(static_cast<float>(std::max(0.0, covered) / step));
            }
        } else {
            // Pixel centres are aligned, then clamped to the padded line so its edges repeat.
            // Enlarging 2 pixels to 4 puts output 1 at 0.25, giving weights 0.75 and 0.25.
            const double centre = std::clamp((i + 0.5) * step - 0.5, 0.0, padded - 1) - before;
            const int below = static_cast<int>(std::floor(centre));
            const float fraction = static_cast<float>(centre - below);
            // When below is -1, only the second weight is stored, and it belongs to pixel 0, which
            // first then names.
            tap.first = std::max(0, below);
            if (below >= 0 && below < length) {
                tap.weights.push_back(1 - fraction);
            }
            if (below + 1 >= 0 && below + 1 < length) {
                tap.weights.push_back(fraction);
            }
        }
    }
    return taps;
}

// If a name occurs twice, the first tensor is kept.
TensorTable::TensorTable(std::vector<WeightTensor>& tensors) {
    for (WeightTensor& tensor : tensors) {
        m_byName.emplace(tensor.name, &tensor);
    }
}

Expected<WeightTensor*> TensorTable::Get(const std::string& name, const std::vector<int>& shape) const {
    const auto found = m_byName.find(name);
    if (found == m_byName.end()) {
        return Failure{"the weights lack the tensor " + name};
    }
    // Dimensions must match in number and order, so layers can index the values without further
    // checks.
    if (found->second->shape != shape) {
        std::string expected;
        for (const int dim : shape) {
            expected += (expected.empty() ? "" : ", ") + std::to_string(dim);
        }
        return Failure{name + " does not have the shape [" + expected + "]"};
    }
    return found->second;
}

} // namespace ovrano::faced
