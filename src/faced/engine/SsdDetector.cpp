#include "faced/engine/SsdDetector.h"

#include <algorithm>
#include <cblas.h>
#include <cmath>
#include <map>
#include <numeric>

namespace ovrano::faced {

namespace {

// The batch norm epsilon the network was trained with.
constexpr float kBatchNormEpsilon = 0.001f;
// Overlap above which the weaker of two boxes is the same face; at most this many faces a picture.
constexpr float kMaxOverlap = 0.5f;
constexpr std::size_t kMaxFaces = 100;
// The prediction heads, coarsest last: the anchors per cell of each.
constexpr int kAnchorsPerCell[6] = {3, 6, 6, 6, 6, 6};

// A feature map, channels innermost.
struct Map {
    int height = 0;
    int width = 0;
    int channels = 0;
    std::vector<float> values;

    Map() = default;
    Map(int h, int w, int c)
        : height(h), width(w), channels(c), values(static_cast<std::size_t>(h) * w * c) {}
    float* At(int y, int x) { return &values[(static_cast<std::size_t>(y) * width + x) * channels]; }
    const float* At(int y, int x) const {
        return &values[(static_cast<std::size_t>(y) * width + x) * channels];
    }
};

// A convolution with a square kernel; filters are [size, size, in, out], the bias per output channel.
// Every layer but the heads' clips its output to 0..6.
struct Conv {
    int size = 1;
    int stride = 1;
    int in = 0;
    int out = 0;
    bool clip = true;
    std::vector<float> filters;
    std::vector<float> bias;
};

// A 3 x 3 convolution per channel followed by a per-channel scale and offset (the batch norm folded)
// and a clip to 0..6.
struct Depthwise {
    int stride = 1;
    int channels = 0;
    std::vector<float> filters; // [3, 3, channels]
    std::vector<float> scale;
    std::vector<float> offset;
};

// Output size and the padding before the first row or column of a convolution that keeps every input
// pixel ("same"): the extra padding, if odd, goes after the last.
struct Extent {
    int out;
    int before;
};

Extent SameExtent(int in, int size, int stride) {
    const int out = (in + stride - 1) / stride;
    const int padding = std::max((out - 1) * stride + size - in, 0);
    return {out, padding / 2};
}

Map Convolve(const Map& input, const Conv& conv) {
    const Extent rows = SameExtent(input.height, conv.size, conv.stride);
    const Extent cols = SameExtent(input.width, conv.size, conv.stride);
    Map output(rows.out, cols.out, conv.out);
    const int pixels = rows.out * cols.out;
    const int depth = conv.size * conv.size * conv.in;
    const float* columns = input.values.data();
    std::vector<float> gathered;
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
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, pixels, conv.out, depth, 1.0f, columns, depth,
                conv.filters.data(), conv.out, 0.0f, output.values.data(), conv.out);
    for (int p = 0; p < pixels; ++p) {
        float* value = &output.values[static_cast<std::size_t>(p) * conv.out];
        for (int c = 0; c < conv.out; ++c) {
            value[c] += conv.bias[c];
            if (conv.clip) {
                value[c] = std::clamp(value[c], 0.0f, 6.0f);
            }
        }
    }
    return output;
}

Map ConvolveDepthwise(const Map& input, const Depthwise& layer) {
    const Extent rows = SameExtent(input.height, 3, layer.stride);
    const Extent cols = SameExtent(input.width, 3, layer.stride);
    const int channels = layer.channels;
    Map output(rows.out, cols.out, channels);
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
            for (int c = 0; c < channels; ++c) {
                sum[c] = std::clamp(sum[c] * layer.scale[c] + layer.offset[c], 0.0f, 6.0f);
            }
        }
    }
    return output;
}

// The source pixels that make up one pixel of a resampled line, with their weights.
struct Taps {
    int first = 0;
    std::vector<float> weights;
};

// How each of `out` pixels draws on a line of `length` pixels that, padded with black to `padded`
// pixels, is resampled to `out` pixels: the mean of the pixels it covers when shrinking, bilinear when
// enlarging. Pixels of the padding add nothing.
std::vector<Taps> ResampleTaps(int length, double padded, int out) {
    const double step = padded / out;
    std::vector<Taps> taps(out);
    for (int i = 0; i < out; ++i) {
        Taps& tap = taps[i];
        if (step >= 1) {
            const double from = i * step;
            const double to = (i + 1) * step;
            tap.first = static_cast<int>(std::floor(from));
            for (int s = tap.first; s < to && s < length; ++s) {
                const double covered = std::min<double>(to, s + 1) - std::max<double>(from, s);
                tap.weights.push_back(static_cast<float>(covered / step));
            }
        } else {
            const double centre = std::clamp((i + 0.5) * step - 0.5, 0.0, padded - 1);
            tap.first = static_cast<int>(std::floor(centre));
            const float fraction = static_cast<float>(centre - tap.first);
            if (tap.first < length) {
                tap.weights.push_back(1 - fraction);
            }
            if (tap.first + 1 < length) {
                tap.weights.push_back(fraction);
            }
        }
    }
    return taps;
}

// The picture padded below or right to a square, resampled to the network's input, scaled to -1..1.
Map InputOf(const RgbImage& image, double side) {
    const std::vector<Taps> across = ResampleTaps(image.width, side, kSsdInputSize);
    const std::vector<Taps> down = ResampleTaps(image.height, side, kSsdInputSize);
    Map rows(image.height, kSsdInputSize, 3);
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* line = &image.pixels[static_cast<std::size_t>(y) * image.width * 3];
        for (int x = 0; x < kSsdInputSize; ++x) {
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
    Map input(kSsdInputSize, kSsdInputSize, 3);
    for (int y = 0; y < kSsdInputSize; ++y) {
        const Taps& tap = down[y];
        float* value = input.At(y, 0);
        for (std::size_t t = 0; t < tap.weights.size(); ++t) {
            const float* source = rows.At(tap.first + static_cast<int>(t), 0);
            for (int i = 0; i < kSsdInputSize * 3; ++i) {
                value[i] += tap.weights[t] * source[i];
            }
        }
        for (int i = 0; i < kSsdInputSize * 3; ++i) {
            value[i] = value[i] / 127.5f - 1.0f;
        }
    }
    return input;
}

float Sigmoid(float x) {
    return 1.0f / (1.0f + std::exp(-x));
}

} // namespace

SsdBox DecodeBox(const SsdBox& anchor, const std::array<float, 4>& encoding) {
    const float height = anchor.bottom - anchor.top;
    const float width = anchor.right - anchor.left;
    const float centreY = anchor.top + height / 2 + encoding[0] / 10 * height;
    const float centreX = anchor.left + width / 2 + encoding[1] / 10 * width;
    const float halfHeight = std::exp(encoding[2] / 5) * height / 2;
    const float halfWidth = std::exp(encoding[3] / 5) * width / 2;
    return {centreY - halfHeight, centreX - halfWidth, centreY + halfHeight, centreX + halfWidth};
}

float BoxOverlap(const SsdBox& a, const SsdBox& b) {
    const float areaA = (a.bottom - a.top) * (a.right - a.left);
    const float areaB = (b.bottom - b.top) * (b.right - b.left);
    if (!(areaA > 0) || !(areaB > 0)) {
        return 0;
    }
    const float height = std::max(0.0f, std::min(a.bottom, b.bottom) - std::max(a.top, b.top));
    const float width = std::max(0.0f, std::min(a.right, b.right) - std::max(a.left, b.left));
    const float common = height * width;
    return common / (areaA + areaB - common);
}

std::vector<std::size_t> SuppressOverlaps(std::span<const SsdBox> boxes, std::span<const float> scores,
                                          float minScore, float maxOverlap, std::size_t maxResults) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < std::min(boxes.size(), scores.size()); ++i) {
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
        const bool overlaps = std::any_of(chosen.begin(), chosen.end(), [&](std::size_t kept) {
            return BoxOverlap(boxes[candidate], boxes[kept]) > maxOverlap;
        });
        if (!overlaps) {
            chosen.push_back(candidate);
        }
    }
    return chosen;
}

struct SsdDetector::Weights {
    Conv first;                        // 3 x 3, stride 2, from the picture
    std::array<Depthwise, 13> spatial; // the body's separable blocks: per channel, then
    std::array<Conv, 13> pointwise;    // across channels
    std::array<Conv, 8> extra;         // the feature maps below the body's
    // Per head: the box encodings (4 per anchor) and the face score logits (1 per anchor) as one
    // convolution.
    std::array<Conv, 6> heads;
    std::vector<SsdBox> anchors;
};

namespace {

// The tensors by name; the big ones are moved out of it into the layers.
class TensorTable {
public:
    explicit TensorTable(std::vector<WeightTensor>& tensors) {
        for (WeightTensor& tensor : tensors) {
            m_byName.emplace(tensor.name, &tensor);
        }
    }

    Expected<WeightTensor*> Get(const std::string& name, const std::vector<int>& shape) const {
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

private:
    std::map<std::string, WeightTensor*> m_byName;
};

Expected<Conv> ReadConv(const TensorTable& table, const std::string& prefix, int size, int stride, int in,
                        int out) {
    auto filters = table.Get(prefix + "/weights", {size, size, in, out});
    if (!filters) {
        return Failure{filters.Error()};
    }
    auto bias = table.Get(prefix + "/convolution_bn_offset", {out});
    if (!bias) {
        return Failure{bias.Error()};
    }
    return Conv{size, stride, in, out, true, std::move((*filters)->values), (*bias)->values};
}

Expected<Depthwise> ReadDepthwise(const TensorTable& table, const std::string& prefix, int stride,
                                  int channels) {
    auto filters = table.Get(prefix + "/depthwise_weights", {3, 3, channels, 1});
    if (!filters) {
        return Failure{filters.Error()};
    }
    const char* parts[] = {"gamma", "beta", "moving_mean", "moving_variance"};
    std::array<const WeightTensor*, 4> norm{};
    for (int i = 0; i < 4; ++i) {
        auto part = table.Get(prefix + "/BatchNorm/" + parts[i], {channels});
        if (!part) {
            return Failure{part.Error()};
        }
        norm[i] = *part;
    }
    Depthwise layer{stride, channels, std::move((*filters)->values), std::vector<float>(channels),
                    std::vector<float>(channels)};
    for (int c = 0; c < channels; ++c) {
        layer.scale[c] = norm[0]->values[c] / std::sqrt(norm[3]->values[c] + kBatchNormEpsilon);
        layer.offset[c] = norm[1]->values[c] - norm[2]->values[c] * layer.scale[c];
    }
    return layer;
}

// A head's box and class predictors joined: the 4 box encodings of every anchor, then every anchor's
// face logit (the second of its three classes: background, face, and an unused one).
Expected<Conv> ReadHead(const TensorTable& table, int index, int in) {
    const std::string prefix = "Prediction/BoxPredictor_" + std::to_string(index);
    const int anchors = kAnchorsPerCell[index];
    auto boxWeights = table.Get(prefix + "/BoxEncodingPredictor/weights", {1, 1, in, 4 * anchors});
    auto boxBias = table.Get(prefix + "/BoxEncodingPredictor/biases", {4 * anchors});
    auto classWeights = table.Get(prefix + "/ClassPredictor/weights", {1, 1, in, 3 * anchors});
    auto classBias = table.Get(prefix + "/ClassPredictor/biases", {3 * anchors});
    for (const auto* part : {&boxWeights, &boxBias, &classWeights, &classBias}) {
        if (!*part) {
            return Failure{part->Error()};
        }
    }
    const int out = 5 * anchors;
    Conv head{1,
              1,
              in,
              out,
              false,
              std::vector<float>(static_cast<std::size_t>(in) * out),
              std::vector<float>(out)};
    for (int i = 0; i < in; ++i) {
        float* row = &head.filters[static_cast<std::size_t>(i) * out];
        std::copy_n(&(*boxWeights)->values[static_cast<std::size_t>(i) * 4 * anchors], 4 * anchors, row);
        for (int a = 0; a < anchors; ++a) {
            row[4 * anchors + a] =
                (*classWeights)->values[static_cast<std::size_t>(i) * 3 * anchors + 3 * a + 1];
        }
    }
    std::copy_n((*boxBias)->values.begin(), 4 * anchors, head.bias.begin());
    for (int a = 0; a < anchors; ++a) {
        head.bias[4 * anchors + a] = (*classBias)->values[3 * a + 1];
    }
    return head;
}

} // namespace

SsdDetector::SsdDetector(std::unique_ptr<const Weights> weights) : m_weights(std::move(weights)) {}
SsdDetector::SsdDetector(SsdDetector&&) noexcept = default;
SsdDetector& SsdDetector::operator=(SsdDetector&&) noexcept = default;
SsdDetector::~SsdDetector() = default;

Expected<SsdDetector> SsdDetector::Create(std::vector<WeightTensor> tensors) {
    const TensorTable table(tensors);
    auto weights = std::make_unique<Weights>();
    auto first = ReadConv(table, "MobilenetV1/Conv2d_0_pointwise", 3, 2, 3, 32);
    if (!first) {
        return Failure{first.Error()};
    }
    weights->first = std::move(*first);

    // MobileNet v1: channels after each block; blocks 2, 4, 6 and 12 halve the map.
    constexpr int kBodyChannels[13] = {64, 128, 128, 256, 256, 512, 512, 512, 512, 512, 512, 1024, 1024};
    int channels = 32;
    for (int i = 0; i < 13; ++i) {
        const int block = i + 1;
        const int stride = (block == 2 || block == 4 || block == 6 || block == 12) ? 2 : 1;
        const std::string name = "MobilenetV1/Conv2d_" + std::to_string(block);
        auto spatial = ReadDepthwise(table, name + "_depthwise", stride, channels);
        if (!spatial) {
            return Failure{spatial.Error()};
        }
        auto pointwise = ReadConv(table, name + "_pointwise", 1, 1, channels, kBodyChannels[i]);
        if (!pointwise) {
            return Failure{pointwise.Error()};
        }
        weights->spatial[i] = std::move(*spatial);
        weights->pointwise[i] = std::move(*pointwise);
        channels = kBodyChannels[i];
    }

    // Four pairs: a 1 x 1 narrowing, then a 3 x 3 that halves the map.
    constexpr int kExtraChannels[8] = {256, 512, 128, 256, 128, 256, 64, 128};
    for (int i = 0; i < 8; ++i) {
        const int size = i % 2 == 0 ? 1 : 3;
        auto conv = ReadConv(table, "Prediction/Conv2d_" + std::to_string(i) + "_pointwise", size,
                             size == 3 ? 2 : 1, channels, kExtraChannels[i]);
        if (!conv) {
            return Failure{conv.Error()};
        }
        weights->extra[i] = std::move(*conv);
        channels = kExtraChannels[i];
    }

    constexpr int kHeadChannels[6] = {512, 1024, 512, 256, 256, 128};
    for (int i = 0; i < 6; ++i) {
        auto head = ReadHead(table, i, kHeadChannels[i]);
        if (!head) {
            return Failure{head.Error()};
        }
        weights->heads[i] = std::move(*head);
    }

    // The anchors ship with the weights, as (top, left, bottom, right) in the order of the heads' cells.
    auto anchors = table.Get("Output/extra_dim", {1, static_cast<int>(kSsdAnchorCount), 4});
    if (!anchors) {
        return Failure{anchors.Error()};
    }
    for (std::size_t i = 0; i < kSsdAnchorCount; ++i) {
        const float* a = &(*anchors)->values[4 * i];
        weights->anchors.push_back({a[0], a[1], a[2], a[3]});
    }
    return SsdDetector(std::move(weights));
}

std::vector<SsdFace> SsdDetector::Detect(const RgbImage& image, float minScore, double margin) const {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() < static_cast<std::size_t>(image.width) * image.height * 3) {
        return {};
    }
    const Weights& w = *m_weights;
    const double side = std::max(image.width, image.height) * std::max(1.0, margin);
    Map map = Convolve(InputOf(image, side), w.first);
    std::array<Map, 6> features;
    for (std::size_t i = 0; i < w.spatial.size(); ++i) {
        map = Convolve(ConvolveDepthwise(map, w.spatial[i]), w.pointwise[i]);
        if (i == 10) {
            features[0] = map; // 32 x 32 x 512
        }
    }
    features[1] = std::move(map); // 16 x 16 x 1024
    Map narrowed;
    for (std::size_t i = 0; i < w.extra.size(); ++i) {
        const Map& from = i % 2 == 1 ? narrowed : features[1 + i / 2];
        Map result = Convolve(from, w.extra[i]);
        if (i % 2 == 0) {
            narrowed = std::move(result);
        } else {
            features[2 + i / 2] = std::move(result);
        }
    }

    std::vector<SsdBox> boxes;
    std::vector<float> scores;
    boxes.reserve(kSsdAnchorCount);
    scores.reserve(kSsdAnchorCount);
    for (std::size_t h = 0; h < w.heads.size(); ++h) {
        const Map out = Convolve(features[h], w.heads[h]);
        const int anchors = kAnchorsPerCell[h];
        for (int cell = 0; cell < out.height * out.width; ++cell) {
            const float* value = &out.values[static_cast<std::size_t>(cell) * out.channels];
            for (int a = 0; a < anchors; ++a) {
                boxes.push_back(DecodeBox(w.anchors[boxes.size()], {value[4 * a], value[4 * a + 1],
                                                                    value[4 * a + 2], value[4 * a + 3]}));
                scores.push_back(Sigmoid(value[4 * anchors + a]));
            }
        }
    }

    std::vector<SsdFace> faces;
    for (const std::size_t i : SuppressOverlaps(boxes, scores, minScore, kMaxOverlap, kMaxFaces)) {
        faces.push_back({boxes[i].left * side, boxes[i].top * side, boxes[i].right * side,
                         boxes[i].bottom * side, scores[i]});
    }
    return faces;
}

} // namespace ovrano::faced
