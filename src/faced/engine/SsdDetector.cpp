/*
 * Builds the SSD network from named weight tensors and turns its raw output into face boxes.
 * Create reads the layers in the order in which they feed each other, adds them to a NetGraph, and
 * stores the resulting NetRunner with the anchor boxes in Weights. Detect runs a padded picture
 * through the network, pairs each output with its anchor by position, and drops weak and
 * overlapping boxes. The two halves share one order, of heads, then cells, then anchors: changing
 * it in Create without changing Detect would pair encodings with the wrong anchors.
 */
#include "faced/engine/SsdDetector.h"

#include "faced/engine/NetRunner.h"

#include <algorithm>
#include <cmath>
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

} // namespace

// An encoding of zeros gives the anchor back. For an anchor from 0.2 to 0.4 in height, ty = 1
// moves the centre from 0.3 to 0.3 + 0.1 * 0.2 = 0.32, so the box runs from 0.22 to 0.42. The
// exponential keeps the size of a box positive whatever the network puts out for it. Nothing is
// clipped to the range 0 to 1.
SsdBox DecodeBox(const SsdBox& anchor, const std::array<float, 4>& encoding) {
    const float height = anchor.bottom - anchor.top;
    const float width = anchor.right - anchor.left;
    const float centreY = anchor.top + height / 2 + encoding[0] / 10 * height;
    const float centreX = anchor.left + width / 2 + encoding[1] / 10 * width;
    const float halfHeight = std::exp(encoding[2] / 5) * height / 2;
    const float halfWidth = std::exp(encoding[3] / 5) * width / 2;
    return {centreY - halfHeight, centreX - halfWidth, centreY + halfHeight, centreX + halfWidth};
}

// The network puts out, per head, the box encodings (4 per anchor) and the face score logits (1 per
// anchor) of every cell.
struct SsdDetector::Weights {
    NetRunner network;
    // Holds kSsdAnchorCount boxes, which Detect indexes by the number of boxes decoded so far.
    std::vector<SsdBox> anchors;
};

namespace {

// Reads a convolution whose tensor named as a batch norm offset serves as the plain bias; unlike
// ReadDepthwise, it looks up no scale, mean or variance.
Expected<ConvLayer> ReadConv(const TensorTable& table, const std::string& prefix, int size, int stride,
                             int in, int out) {
    auto filters = table.Get(prefix + "/weights", {size, size, in, out});
    if (!filters) {
        return Failure{filters.Error()};
    }
    auto bias = table.Get(prefix + "/convolution_bn_offset", {out});
    if (!bias) {
        return Failure{bias.Error()};
    }
    return ConvLayer{size,           stride, in, out, true, Activation::kRelu6, std::move((*filters)->values),
                     (*bias)->values};
}

Expected<DepthwiseLayer> ReadDepthwise(const TensorTable& table, const std::string& prefix, int stride,
                                       int channels) {
    auto filters = table.Get(prefix + "/depthwise_weights", {3, 3, channels, 1});
    if (!filters) {
        return Failure{filters.Error()};
    }
    // The order fixes the indices used below: norm[0] is gamma, norm[1] beta, norm[2] the mean,
    // norm[3] the variance.
    const char* parts[] = {"gamma", "beta", "moving_mean", "moving_variance"};
    std::array<const WeightTensor*, 4> norm{};
    for (int i = 0; i < 4; ++i) {
        auto part = table.Get(prefix + "/BatchNorm/" + parts[i], {channels});
        if (!part) {
            return Failure{part.Error()};
        }
        norm[i] = *part;
    }
    DepthwiseLayer layer{3,
                         stride,
                         channels,
                         Activation::kRelu6,
                         std::move((*filters)->values),
                         std::vector<float>(channels),
                         std::vector<float>(channels)};
    for (int c = 0; c < channels; ++c) {
        // Folds the batch norm, gamma * (x - mean) / sqrt(variance + epsilon) + beta, into x *
        // scale + offset. With gamma 2, beta 1, mean 3 and variance 3.999 the scale is 1 and the
        // offset -2, so x = 5 gives 3 either way. The epsilon keeps a channel of zero variance
        // from dividing by zero.
        layer.scale[c] = norm[0]->values[c] / std::sqrt(norm[3]->values[c] + kBatchNormEpsilon);
        layer.offset[c] = norm[1]->values[c] - norm[2]->values[c] * layer.scale[c];
    }
    return layer;
}

// A head's box and class predictors joined: the 4 box encodings of every anchor, then every anchor's
// face logit (the second of its three classes: background, face, and an unused one).
Expected<ConvLayer> ReadHead(const TensorTable& table, int index, int in) {
    const std::string prefix = "Prediction/BoxPredictor_" + std::to_string(index);
    const int anchors = kAnchorsPerCell[index];
    auto boxWeights = table.Get(prefix + "/BoxEncodingPredictor/weights", {1, 1, in, 4 * anchors});
    auto boxBias = table.Get(prefix + "/BoxEncodingPredictor/biases", {4 * anchors});
    auto classWeights = table.Get(prefix + "/ClassPredictor/weights", {1, 1, in, 3 * anchors});
    auto classBias = table.Get(prefix + "/ClassPredictor/biases", {3 * anchors});
    // Checked before any of the four is read; the first that failed is the one reported.
    for (const auto* part : {&boxWeights, &boxBias, &classWeights, &classBias}) {
        if (!*part) {
            return Failure{part->Error()};
        }
    }
    // Head 0 with its 3 anchors has 15 outputs: 0 to 11 are box encodings, 12 to 14 face logits.
    const int out = 5 * anchors;
    ConvLayer head{1,
                   1,
                   in,
                   out,
                   true,
                   Activation::kNone,
                   std::vector<float>(static_cast<std::size_t>(in) * out),
                   std::vector<float>(out)};
    for (int i = 0; i < in; ++i) {
        // The output channel is the last index of the filters, so the two predictors cannot simply
        // be appended: they are joined within the row of each input channel. With 3 anchors a row
        // takes 12 box weights, then entries 1, 4 and 7 of the 9 class weights.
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
// Defaulted here because the unique_ptr's deleter needs Weights to be complete, which it is not in
// the header. A detector that was moved from holds no weights, and Detect must not be called on
// it.
SsdDetector::SsdDetector(SsdDetector&&) noexcept = default;
SsdDetector& SsdDetector::operator=(SsdDetector&&) noexcept = default;
SsdDetector::~SsdDetector() = default;

Expected<SsdDetector> SsdDetector::Create(std::vector<WeightTensor> tensors) {
    const TensorTable table(tensors);
    NetGraph graph(kSsdInputSize, kSsdInputSize, 3);
    auto first = ReadConv(table, "MobilenetV1/Conv2d_0_pointwise", 3, 2, 3, 32);
    if (!first) {
        return Failure{first.Error()};
    }
    NetGraph::Node node = graph.Conv(NetGraph::kInput, *first);

    // MobileNet v1: channels after each block; blocks 2, 4, 6 and 12 halve the map. The heads read the
    // map after block 11 (32 x 32 x 512), the body's last (16 x 16 x 1024) and the four below it.
    constexpr int kBodyChannels[13] = {64, 128, 128, 256, 256, 512, 512, 512, 512, 512, 512, 1024, 1024};
    // One map for each head, in the order of kAnchorsPerCell. Their sides are 32, 16, 8, 4, 2 and
    // 1, which gives 3 * 1024 + 6 * (256 + 64 + 16 + 4 + 1) = 5118 anchors, the value of
    // kSsdAnchorCount.
    std::array<NetGraph::Node, 6> features{};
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
        node = graph.Conv(graph.Depthwise(node, *spatial), *pointwise);
        // This is block 11, taken before block 12 halves the map.
        if (i == 10) {
            features[0] = node;
        }
        channels = kBodyChannels[i];
    }
    features[1] = node;

    // Four pairs: a 1 x 1 narrowing, then a 3 x 3 that halves the map.
    constexpr int kExtraChannels[8] = {256, 512, 128, 256, 128, 256, 64, 128};
    for (int i = 0; i < 8; ++i) {
        const int size = i % 2 == 0 ? 1 : 3;
        auto conv = ReadConv(table, "Prediction/Conv2d_" + std::to_string(i) + "_pointwise", size,
                             size == 3 ? 2 : 1, channels, kExtraChannels[i]);
        if (!conv) {
            return Failure{conv.Error()};
        }
        node = graph.Conv(node, *conv);
        if (i % 2 == 1) {
            // i = 1, 3, 5 and 7 fill features 2 to 5.
            features[2 + i / 2] = node;
        }
        channels = kExtraChannels[i];
    }

    // Must equal the channels of features[i], since they set the filter shape that ReadHead asks
    // for.
    constexpr int kHeadChannels[6] = {512, 1024, 512, 256, 256, 128};
    for (int i = 0; i < 6; ++i) {
        auto head = ReadHead(table, i, kHeadChannels[i]);
        if (!head) {
            return Failure{head.Error()};
        }
        // The order of these calls matters: Detect takes output h to be head h.
        graph.Output(graph.Conv(features[i], *head));
    }

    // The anchors ship with the weights, as (top, left, bottom, right) in the order of the heads' cells.
    auto anchors = table.Get("Output/extra_dim", {1, static_cast<int>(kSsdAnchorCount), 4});
    if (!anchors) {
        return Failure{anchors.Error()};
    }
    std::vector<SsdBox> boxes;
    for (std::size_t i = 0; i < kSsdAnchorCount; ++i) {
        // The shape asked for above guarantees four values for every i.
        const float* a = &(*anchors)->values[4 * i];
        boxes.push_back({a[0], a[1], a[2], a[3]});
    }
    return SsdDetector(std::make_unique<Weights>(Weights{NetRunner(std::move(graph)), std::move(boxes)}));
}

std::vector<SsdFace> SsdDetector::Detect(const RgbImage& image, float minScore, double margin) const {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() < static_cast<std::size_t>(image.width) * image.height * 3) {
        return {};
    }
    const Weights& w = *m_weights;
    // The side of the square canvas in the picture's pixels; a margin below 1 counts as 1. An 800
    // x 600 picture with margin 2 gets a side of 1600, so it fills half of the input's width and
    // its faces appear half as large.
    const double side = std::max(image.width, image.height) * std::max(1.0, margin);
    const std::vector<FeatureMap> heads =
        w.network.Run(SquareInput(image, side, kSsdInputSize, 127.5f, -1.0f));

    std::vector<SsdBox> boxes;
    std::vector<float> scores;
    boxes.reserve(kSsdAnchorCount);
    scores.reserve(kSsdAnchorCount);
    for (std::size_t h = 0; h < heads.size(); ++h) {
        const FeatureMap& out = heads[h];
        const int anchors = kAnchorsPerCell[h];
        // Comes before any value is read: another channel count would be misread, and too many
        // cells would index past the anchors. The caller then sees no faces, as for a picture
        // without any.
        if (out.channels != 5 * anchors || boxes.size() + out.values.size() / 5 > kSsdAnchorCount) {
            return {}; // the runner failed
        }
        for (int cell = 0; cell < out.height * out.width; ++cell) {
            const float* value = &out.values[static_cast<std::size_t>(cell) * out.channels];
            for (int a = 0; a < anchors; ++a) {
                // Read before the push, boxes.size() is the index of the current anchor. A score
                // is pushed with each box, so both lists share their indices.
                boxes.push_back(DecodeBox(w.anchors[boxes.size()], {value[4 * a], value[4 * a + 1],
                                                                    value[4 * a + 2], value[4 * a + 3]}));
                // A logit of 0 is a probability of 0.5.
                scores.push_back(Sigmoid(value[4 * anchors + a]));
            }
        }
    }

    std::vector<SsdFace> faces;
    for (const std::size_t i : SuppressOverlaps(boxes, scores, minScore, kMaxOverlap, kMaxFaces)) {
        // Multiplying by the canvas side, not the picture's own, undoes both the shrinking and the
        // margin: with a side of 1600, 0.25 becomes pixel 400. No offset is needed as the picture
        // starts at the canvas's origin, and a box can reach past the picture's edges.
        faces.push_back({boxes[i].left * side, boxes[i].top * side, boxes[i].right * side,
                         boxes[i].bottom * side, scores[i]});
    }
    return faces;
}

} // namespace ovrano::faced
