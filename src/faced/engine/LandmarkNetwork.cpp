#include "faced/engine/LandmarkNetwork.h"

#include "faced/engine/NetRunner.h"
#include "faced/engine/NetworkLayers.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace ovrano::faced {

namespace {

// The mean of the pictures the network was trained on, per channel (RGB), subtracted from its input.
constexpr float kMeanRgb[3] = {122.782f, 117.001f, 104.298f};
constexpr int kBlockCount = 4;
constexpr int kBlockChannels[kBlockCount + 1] = {3, 32, 64, 128, 256};
constexpr int kOutputs = 2 * kLandmarkCount;

// A depthwise-separable convolution: 3 x 3 per channel, then 1 x 1 across channels with a bias.
struct Separable {
    DepthwiseLayer spatial;
    ConvLayer pointwise;
};

NetGraph::Node Apply(NetGraph& graph, NetGraph::Node from, const Separable& layer) {
    return graph.Conv(graph.Depthwise(from, layer.spatial), layer.pointwise);
}

// A dense block: the first convolution halves the map; each of the three after it reads the sum of all
// outputs before it.
struct DenseBlock {
    ConvLayer first;    // the plain 3 x 3 convolution of the first block
    Separable firstSep; // the separable one of the others
    std::array<Separable, 3> rest;
};

Expected<Separable> ReadSeparable(const TensorTable& table, const std::string& prefix, int stride, int in,
                                  int out, Activation activation) {
    auto spatial = table.Get(prefix + "/depthwise_filter", {3, 3, in, 1});
    auto pointwise = table.Get(prefix + "/pointwise_filter", {1, 1, in, out});
    auto bias = table.Get(prefix + "/bias", {out});
    for (const auto* part : {&spatial, &pointwise, &bias}) {
        if (!*part) {
            return Failure{part->Error()};
        }
    }
    return Separable{DepthwiseLayer{.size = 3,
                                    .stride = stride,
                                    .channels = in,
                                    .activation = Activation::kNone,
                                    .filters = std::move((*spatial)->values),
                                    .scale = {},
                                    .offset = {}},
                     ConvLayer{.size = 1,
                               .stride = 1,
                               .in = in,
                               .out = out,
                               .activation = activation,
                               .filters = std::move((*pointwise)->values),
                               .bias = (*bias)->values}};
}

} // namespace

struct LandmarkNetwork::Weights {
    NetRunner network;
};

LandmarkNetwork::LandmarkNetwork(std::unique_ptr<const Weights> weights) : m_weights(std::move(weights)) {}
LandmarkNetwork::LandmarkNetwork(LandmarkNetwork&&) noexcept = default;
LandmarkNetwork& LandmarkNetwork::operator=(LandmarkNetwork&&) noexcept = default;
LandmarkNetwork::~LandmarkNetwork() = default;

Expected<LandmarkNetwork> LandmarkNetwork::Create(std::vector<WeightTensor> tensors) {
    const TensorTable table(tensors);
    std::array<DenseBlock, kBlockCount> blocks;
    for (int b = 0; b < kBlockCount; ++b) {
        const std::string prefix = "dense" + std::to_string(b);
        const int in = kBlockChannels[b];
        const int out = kBlockChannels[b + 1];
        DenseBlock& block = blocks[b];
        if (b == 0) {
            auto filters = table.Get(prefix + "/conv0/filters", {3, 3, in, out});
            if (!filters) {
                return Failure{filters.Error()};
            }
            auto bias = table.Get(prefix + "/conv0/bias", {out});
            if (!bias) {
                return Failure{bias.Error()};
            }
            block.first = ConvLayer{.size = 3,
                                    .stride = 2,
                                    .in = in,
                                    .out = out,
                                    .activation = Activation::kRelu,
                                    .filters = std::move((*filters)->values),
                                    .bias = (*bias)->values};
        } else {
            auto first = ReadSeparable(table, prefix + "/conv0", 2, in, out, Activation::kRelu);
            if (!first) {
                return Failure{first.Error()};
            }
            block.firstSep = std::move(*first);
        }
        for (int i = 0; i < 3; ++i) {
            auto layer = ReadSeparable(table, prefix + "/conv" + std::to_string(i + 1), 1, out, out,
                                       Activation::kNone);
            if (!layer) {
                return Failure{layer.Error()};
            }
            block.rest[i] = std::move(*layer);
        }
    }
    auto fcWeights = table.Get("fc/weights", {kBlockChannels[kBlockCount], kOutputs});
    if (!fcWeights) {
        return Failure{fcWeights.Error()};
    }
    auto fcBias = table.Get("fc/bias", {kOutputs});
    if (!fcBias) {
        return Failure{fcBias.Error()};
    }

    // Each dense block: its first layer's output, then three layers that each read the ReLU of the sum
    // of all the outputs before them (the first reads the first output as it is); the block gives the
    // ReLU of the sum of all four.
    NetGraph graph(kLandmarkInputSize, kLandmarkInputSize, 3);
    NetGraph::Node map = NetGraph::kInput;
    for (const DenseBlock& block : blocks) {
        const NetGraph::Node first =
            block.first.out > 0 ? graph.Conv(map, block.first) : Apply(graph, map, block.firstSep);
        NetGraph::Node sum = graph.Sum({first, Apply(graph, first, block.rest[0])});
        for (std::size_t i = 1; i < block.rest.size(); ++i) {
            sum = graph.Sum({sum, Apply(graph, graph.Relu(sum), block.rest[i])});
        }
        map = graph.Relu(sum);
    }
    // The 7 x 7 average pool leaves one value per channel.
    graph.Output(graph.Dense(graph.AveragePool(map), (*fcWeights)->values, (*fcBias)->values, kOutputs));
    return LandmarkNetwork(std::make_unique<Weights>(Weights{NetRunner(std::move(graph))}));
}

std::array<LandmarkPoint, kLandmarkCount> LandmarkNetwork::Fit(const RgbImage& image,
                                                               const FaceBox& box) const {
    std::array<LandmarkPoint, kLandmarkCount> points;
    const long left = std::max(0L, box.left);
    const long top = std::max(0L, box.top);
    const long right = std::min<long>(image.width, box.left + box.width);
    const long bottom = std::min<long>(image.height, box.top + box.height);
    if (right <= left || bottom <= top ||
        image.pixels.size() < static_cast<std::size_t>(image.width) * image.height * 3) {
        points.fill({box.left + box.width / 2.0 - 0.5, box.top + box.height / 2.0 - 0.5});
        return points;
    }

    // The box centred in a square, resampled to the input; then the mean taken off. What lies outside
    // the picture is black, as the padding is, so that a face cut by the picture's edge keeps its place
    // in the box rather than being moved to the middle.
    const long side = std::max(box.width, box.height);
    const long squareLeft = box.left - (side - box.width) / 2;
    const long squareTop = box.top - (side - box.height) / 2;
    FeatureMap map = RegionInput(image, squareLeft, squareTop, static_cast<double>(side), kLandmarkInputSize,
                                 255.0f, 0.0f);
    for (std::size_t i = 0; i < map.values.size(); ++i) {
        map.values[i] -= kMeanRgb[i % 3] / 255.0f;
    }

    const std::vector<FeatureMap> outputs = m_weights->network.Run(map);
    const std::vector<float>& output = outputs.front().values;
    if (output.size() != kOutputs) {
        // The runner failed: every point at the box's centre, as for a box outside the picture.
        points.fill({box.left + box.width / 2.0 - 0.5, box.top + box.height / 2.0 - 0.5});
        return points;
    }
    // Fractions of the square, back to the picture; a point on an edge of the square is half a pixel
    // before the centre of the pixel there.
    for (int i = 0; i < kLandmarkCount; ++i) {
        points[i] = {static_cast<double>(squareLeft) + output[2 * i] * static_cast<double>(side) - 0.5,
                     static_cast<double>(squareTop) + output[2 * i + 1] * static_cast<double>(side) - 0.5};
    }
    return points;
}

} // namespace ovrano::faced
