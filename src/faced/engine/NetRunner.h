// The one way the engine runs a network: a graph of the layers of NetworkLayers.h (weights in the order
// the model files store them), built into OpenCV's DNN module and run there. A NetRunner owns the graph
// and the nets built from it; OpenCV stays behind this header.
#pragma once

#include "faced/engine/NetworkLayers.h"

#include <array>
#include <memory>
#include <vector>

namespace ovrano::faced {

// A network's layers in the order they run. A node is a layer's output; kInput is the network's input,
// of the size given at construction. Sizes follow from the layers, so that "same" padding (the extra
// row or column after the last, as the models were trained) is fixed when a layer is added.
class NetGraph {
public:
    using Node = int;
    static constexpr Node kInput = 0;

    NetGraph(int height, int width, int channels);
    NetGraph(NetGraph&&) noexcept;
    NetGraph& operator=(NetGraph&&) noexcept;
    ~NetGraph();

    Node Conv(Node from, const ConvLayer& layer);
    Node Depthwise(Node from, const DepthwiseLayer& layer);
    Node Relu(Node from);
    // The element-wise sum of nodes of one shape.
    Node Sum(const std::vector<Node>& parts);
    // The largest value of each channel in a window of `size` sliding by `stride`.
    Node MaxPool(Node from, int size, int stride, bool same);
    // Zeros before and after the rows, the columns and the channels: pads are those six counts in that
    // order.
    Node Pad(Node from, const std::array<int, 6>& pads);
    // The mean of every channel over the whole map: a 1 x 1 map.
    Node AveragePool(Node from);
    // A fully connected layer over the channels of a 1 x 1 map; weights are [in, out].
    Node Dense(Node from, const std::vector<float>& weights, const std::vector<float>& bias, int out);
    // The nodes a run gives back, in this order.
    void Output(Node node);

    struct Impl;

private:
    friend class NetRunner;
    std::unique_ptr<Impl> m_impl;
};

// Runs a graph for any number of threads at once, each pass on a net of its own (kept for the next
// pass), on the calling thread alone: the engine runs a detection per core already.
class NetRunner {
public:
    explicit NetRunner(NetGraph graph);
    NetRunner(NetRunner&&) noexcept;
    NetRunner& operator=(NetRunner&&) noexcept;
    ~NetRunner();

    // The outputs named by Output(), for an input of the graph's size (channels innermost, as
    // FeatureMap holds them). A network that OpenCV refuses to run gives empty maps.
    std::vector<FeatureMap> Run(const FeatureMap& input) const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// Keeps OpenCV's own worker threads out of the engine's passes (see NetRunner); once per process.
void KeepNetworksOnCallingThreads();

} // namespace ovrano::faced
