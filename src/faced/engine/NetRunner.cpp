/*
 * Records a network as a list of OpenCV layer descriptions and runs it on nets built from that
 * list. Adding a layer works out its output shape at once, because padding and the later layers
 * depend on it; the weights are copied into OpenCV's order at the same time. The finished graph is
 * moved into a runner and only read from then on. A run borrows an idle net or builds one, turns
 * the input from channels innermost to channels outermost, and turns the results back. Only the
 * list of idle nets is shared between threads and locked.
 */
#include "faced/engine/NetRunner.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <string>
#include <utility>

namespace ovrano::faced {

namespace {

struct Shape {
    int height = 0;
    int width = 0;
    int channels = 0;
};

struct Layer {
    std::string type;
    cv::dnn::LayerParams params;
    std::vector<NetGraph::Node> inputs;
};

// Filters stored [size, size, in, out] as OpenCV reads them: [out, in, size, size].
cv::Mat ConvFilters(const ConvLayer& layer) {
    // The loops run in OpenCV's order, so the target is written straight through while the source
    // index jumps. With size 3, in 16 and out 32, the weight for y 1, x 2, i 3, o 4 is read from
    // ((1 * 3 + 2) * 16 + 3) * 32 + 4 = 2660.
    const int shape[] = {layer.out, layer.in, layer.size, layer.size};
    cv::Mat filters(4, shape, CV_32F);
    float* to = filters.ptr<float>();
    for (int o = 0; o < layer.out; ++o) {
        for (int i = 0; i < layer.in; ++i) {
            for (int y = 0; y < layer.size; ++y) {
                for (int x = 0; x < layer.size; ++x) {
                    *to++ = layer.filters[((static_cast<std::size_t>(y) * layer.size + x) * layer.in + i) *
                                              layer.out +
                                          o];
                }
            }
        }
    }
    return filters;
}

// The Mat constructor wants a non-const pointer and does not copy, so the clone gives the blob
// memory of its own. Without it the blob would dangle once the vector is gone, as Depthwise's
// local bias is on return.
cv::Mat Row(const std::vector<float>& values) {
    return cv::Mat(1, static_cast<int>(values.size()), CV_32F, const_cast<float*>(values.data())).clone();
}

// The name of the layer that gives a node.
std::string LayerName(NetGraph::Node node) {
    // Build names the layers and Run asks for outputs through this one function, so the two agree:
    // node 12 is "n12".
    std::string name = std::to_string(node);
    name.insert(name.begin(), 'n');
    return name;
}

} // namespace

struct NetGraph::Impl {
    std::vector<Layer> layers; // node n is layers[n - 1]
    // Entry 0 is the network's input, which has no layer, so this list is one longer than layers.
    std::vector<Shape> shapes; // by node
    std::vector<Node> outputs;

    // The count after the push is the new node's number and also its index in shapes. The shape
    // comes by value, so callers may pass an element of shapes although the push can move that
    // vector.
    Node Add(std::string type, cv::dnn::LayerParams params, std::vector<Node> inputs, Shape shape) {
        layers.push_back({std::move(type), std::move(params), std::move(inputs)});
        shapes.push_back(shape);
        return static_cast<Node>(layers.size());
    }

    // A window of `size` sliding by `stride` over the node: the window set in `params`, and the node it
    // reads, which pads it first (with padValue) where the padding differs between the sides (OpenCV's
    // convolutions pad alike on both).
    Node Window(Node from, int size, int stride, bool same, cv::dnn::LayerParams& params, Shape& out,
                float padValue = 0) {
        const Shape in = shapes[from];
        const Extent rows = WindowExtent(in.height, size, stride, same);
        const Extent cols = WindowExtent(in.width, size, stride, same);
        const int top = rows.before;
        const int left = cols.before;
        // What the last window needs beyond the input and the padding before it. For 112 rows,
        // size 3, stride 2 and "same" there are 56 windows and no row before, so 55 * 2 + 3 - 112
        // - 0 = 1 row goes after. A "valid" window can stop short of the last rows, which would
        // make this negative, hence the floor of 0.
        const int bottom = std::max(0, (rows.out - 1) * stride + size - in.height - top);
        const int right = std::max(0, (cols.out - 1) * stride + size - in.width - left);
        params.set("kernel_h", size);
        params.set("kernel_w", size);
        params.set("stride_h", stride);
        params.set("stride_w", stride);
        out.height = rows.out;
        out.width = cols.out;
        if (top == bottom && left == right) {
            params.set("pad_h", top);
            params.set("pad_w", left);
            return from;
        }
        cv::dnn::LayerParams padding;
        // Before and after counts for batch, channels, rows and columns, the order of the blob's
        // dimensions.
        const int pairs[] = {0, 0, 0, 0, top, bottom, left, right};
        padding.set("paddings", cv::dnn::DictValue::arrayInt(pairs, 8));
        padding.set("value", padValue);
        params.set("pad_h", 0);
        params.set("pad_w", 0);
        // The caller must connect its layer to this new node, not to the one it passed in, or the
        // padding is bypassed.
        return Add("Padding", padding, {from},
                   {in.height + top + bottom, in.width + left + right, in.channels});
    }

    // With kNone no layer is added and the node comes back unchanged, so a caller can return the
    // result in each case.
    Node Activate(Node from, Activation activation) {
        cv::dnn::LayerParams params;
        switch (activation) {
        case Activation::kNone:
            return from;
        case Activation::kRelu:
            return Add("ReLU", params, {from}, shapes[from]);
        case Activation::kRelu6:
            params.set("min_value", 0.0f);
            params.set("max_value", 6.0f);
            return Add("ReLU6", params, {from}, shapes[from]);
        }
        return from;
    }
};

NetGraph::NetGraph(int height, int width, int channels) : m_impl(std::make_unique<Impl>()) {
    m_impl->shapes.push_back({height, width, channels});
}
NetGraph::NetGraph(NetGraph&&) noexcept = default;
NetGraph& NetGraph::operator=(NetGraph&&) noexcept = default;
NetGraph::~NetGraph() = default;

NetGraph::Node NetGraph::Conv(Node from, const ConvLayer& layer) {
    cv::dnn::LayerParams params;
    Shape out{0, 0, layer.out};
    // Window comes before Add: it fills in the height and width of out and may add a padding
    // layer, which must have a lower node number than the convolution that reads it.
    from = m_impl->Window(from, layer.size, layer.stride, layer.same, params, out);
    params.set("num_output", layer.out);
    params.set("bias_term", true);
    params.blobs = {ConvFilters(layer), Row(layer.bias)};
    return m_impl->Activate(m_impl->Add("Convolution", params, {from}, out), layer.activation);
}

NetGraph::Node NetGraph::Depthwise(Node from, const DepthwiseLayer& layer) {
    cv::dnn::LayerParams params;
    Shape out{0, 0, layer.channels};
    from = m_impl->Window(from, layer.size, layer.stride, true, params, out);
    params.set("num_output", layer.channels);
    // As many groups as channels makes each filter read its own channel only, which is why the
    // filters' second dimension is 1.
    params.set("group", layer.channels);
    params.set("bias_term", true);
    // The folded batch norm goes into the filters and the bias.
    const int shape[] = {layer.channels, 1, layer.size, layer.size};
    // Scaling the result equals scaling the weights: with weight 0.5, input 3, scale 2 and offset
    // 1, both 2 * (0.5 * 3) + 1 and (2 * 0.5) * 3 + 1 give 4. The offset is not scaled, so it
    // serves as the bias as it is.
    cv::Mat filters(4, shape, CV_32F);
    std::vector<float> bias(layer.channels, 0.0f);
    float* to = filters.ptr<float>();
    for (int c = 0; c < layer.channels; ++c) {
        const float scale = layer.scale.empty() ? 1.0f : layer.scale[c];
        if (!layer.offset.empty()) {
            bias[c] = layer.offset[c];
        }
        for (int k = 0; k < layer.size * layer.size; ++k) {
            *to++ = layer.filters[static_cast<std::size_t>(k) * layer.channels + c] * scale;
        }
    }
    params.blobs = {filters, Row(bias)};
    return m_impl->Activate(m_impl->Add("Convolution", params, {from}, out), layer.activation);
}

NetGraph::Node NetGraph::Relu(Node from) {
    return m_impl->Activate(from, Activation::kRelu);
}

// The result takes the shape of the first part, so parts must hold at least one node and the
// shapes are not compared here.
NetGraph::Node NetGraph::Sum(const std::vector<Node>& parts) {
    cv::dnn::LayerParams params;
    params.set("operation", "sum");
    return m_impl->Add("Eltwise", params, parts, m_impl->shapes[parts.front()]);
}

// The padding value matters when a window holds negative values only: beside zeros, -3 and -1
// would give 0 instead of -1.
NetGraph::Node NetGraph::MaxPool(Node from, int size, int stride, bool same) {
    cv::dnn::LayerParams params;
    Shape out{0, 0, m_impl->shapes[from].channels};
    // Padding never wins a window, as if the window left it out.
    from = m_impl->Window(from, size, stride, same, params, out, std::numeric_limits<float>::lowest());
    params.set("pool", "max");
    return m_impl->Add("Pooling", params, {from}, out);
}

NetGraph::Node NetGraph::Pad(Node from, const std::array<int, 6>& pads) {
    const Shape in = m_impl->shapes[from];
    cv::dnn::LayerParams params;
    // The caller's channel counts, last in pads, move ahead of the rows and columns to match the
    // blob's dimensions. Pads of {0, 0, 0, 0, 0, 32} turn a 28 x 28 x 32 map into 28 x 28 x 64.
    const int pairs[] = {0, 0, pads[4], pads[5], pads[0], pads[1], pads[2], pads[3]};
    params.set("paddings", cv::dnn::DictValue::arrayInt(pairs, 8));
    params.set("value", 0.0f);
    return m_impl->Add(
        "Padding", params, {from},
        {in.height + pads[0] + pads[1], in.width + pads[2] + pads[3], in.channels + pads[4] + pads[5]});
}

NetGraph::Node NetGraph::AveragePool(Node from) {
    cv::dnn::LayerParams params;
    params.set("pool", "ave");
    params.set("global_pooling", true);
    return m_impl->Add("Pooling", params, {from}, {1, 1, m_impl->shapes[from].channels});
}

NetGraph::Node NetGraph::Dense(Node from, const std::vector<float>& weights, const std::vector<float>& bias,
                               int out) {
    // Only the channels are counted as inputs, so a map larger than 1 x 1 would not fit the
    // weights.
    const int in = m_impl->shapes[from].channels;
    cv::dnn::LayerParams params;
    params.set("num_output", out);
    params.set("bias_term", true);
    cv::Mat transposed(out, in, CV_32F);
    for (int o = 0; o < out; ++o) {
        for (int i = 0; i < in; ++i) {
            // From [in, out] to OpenCV's [out, in]: with 3 inputs and 2 outputs, the weight from
            // input 2 to output 1 sits at 2 * 2 + 1 = 5 and goes to row 1, column 2.
            transposed.at<float>(o, i) = weights[static_cast<std::size_t>(i) * out + o];
        }
    }
    params.blobs = {transposed, Row(bias)};
    return m_impl->Add("InnerProduct", params, {from}, {1, 1, out});
}

void NetGraph::Output(Node node) {
    m_impl->outputs.push_back(node);
}

struct NetRunner::Impl {
    explicit Impl(NetGraph from) : graph(std::move(from)) {}

    NetGraph graph;
    // Guards idle alone; the graph needs no lock because it does not change after construction.
    std::mutex mutex;
    // Grows to at most the number of passes that ran at the same time, and is not trimmed.
    std::vector<cv::dnn::Net> idle;

    cv::dnn::Net Build() const {
        cv::dnn::Net net;
        const NetGraph::Impl& g = *graph.m_impl;
        // OpenCV's layer id by node. A new net already has its input layer, id 0, which stands for
        // kInput.
        std::vector<int> ids = {0};
        for (std::size_t n = 0; n < g.layers.size(); ++n) {
            // A copy, because addLayer takes its parameters by non-const reference and the graph
            // must stay fit for further builds. The copied blobs share the weights' memory by
            // reference count.
            cv::dnn::LayerParams params = g.layers[n].params;
            const int id =
                net.addLayer(LayerName(static_cast<NetGraph::Node>(n + 1)), g.layers[n].type, params);
            for (std::size_t i = 0; i < g.layers[n].inputs.size(); ++i) {
                // A layer's inputs are nodes added before it, so their ids are already in the
                // list. The last argument is the input's position, which keeps the parts of a sum
                // apart.
                net.connect(ids[static_cast<std::size_t>(g.layers[n].inputs[i])], 0, id, static_cast<int>(i));
            }
            ids.push_back(id);
        }
        net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
        return net;
    }
};

NetRunner::NetRunner(NetGraph graph) : m_impl(std::make_unique<Impl>(std::move(graph))) {}
NetRunner::NetRunner(NetRunner&&) noexcept = default;
NetRunner& NetRunner::operator=(NetRunner&&) noexcept = default;
NetRunner::~NetRunner() = default;

std::vector<FeatureMap> NetRunner::Run(const FeatureMap& input) const {
    const NetGraph::Impl& g = *m_impl->graph.m_impl;
    std::vector<FeatureMap> outputs(g.outputs.size());
    const Shape& in = g.shapes[0];
    if (input.height != in.height || input.width != in.width || input.channels != in.channels) {
        // One empty map per output, so a caller can still index the result after an input of the
        // wrong size.
        return outputs;
    }
    cv::dnn::Net net;
    {
        // The lock covers only taking a net out of the list. Building and running happen outside
        // it, so passes do not wait for each other.
        const std::lock_guard lock(m_impl->mutex);
        if (!m_impl->idle.empty()) {
            net = std::move(m_impl->idle.back());
            m_impl->idle.pop_back();
        }
    }
    if (net.empty()) {
        net = m_impl->Build();
    }
    const int shape[] = {1, in.channels, in.height, in.width};
    cv::Mat blob(4, shape, CV_32F);
    float* to = blob.ptr<float>();
    const std::size_t pixels = static_cast<std::size_t>(in.height) * in.width;
    // Copies one whole channel after another. In a 112 x 112 x 3 input, channel 2 of pixel 5 moves
    // from index 5 * 3 + 2 = 17 to 2 * 12544 + 5 = 25093.
    for (int c = 0; c < in.channels; ++c) {
        for (std::size_t p = 0; p < pixels; ++p) {
            *to++ = input.values[p * in.channels + c];
        }
    }
    std::vector<cv::String> names;
    for (const NetGraph::Node node : g.outputs) {
        names.push_back(LayerName(node));
    }
    std::vector<cv::Mat> blobs;
    try {
        net.setInput(blob);
        net.forward(blobs, names);
    } catch (const cv::Exception&) {
        // The net is not put back in idle, so no later pass picks up one that failed midway.
        return std::vector<FeatureMap>(g.outputs.size());
    }
    for (std::size_t o = 0; o < blobs.size() && o < outputs.size(); ++o) {
        const Shape& shape = g.shapes[static_cast<std::size_t>(g.outputs[o])];
        FeatureMap& map = outputs[o];
        map = FeatureMap(shape.height, shape.width, shape.channels);
        // Only the number of values is compared, so an output with fewer dimensions, such as a
        // dense layer's, still passes. On a mismatch this map alone is left empty.
        if (blobs[o].total() != map.values.size()) {
            map = FeatureMap();
            continue;
        }
        const float* from = blobs[o].ptr<float>();
        const std::size_t cells = static_cast<std::size_t>(shape.height) * shape.width;
        for (int c = 0; c < shape.channels; ++c) {
            for (std::size_t p = 0; p < cells; ++p) {
                map.values[p * shape.channels + c] = *from++;
            }
        }
    }
    // The net goes back only after the values are copied out, since the blobs may share its memory
    // and another thread could overwrite them.
    const std::lock_guard lock(m_impl->mutex);
    m_impl->idle.push_back(std::move(net));
    return outputs;
}

void KeepNetworksOnCallingThreads() {
    // This setting holds for the whole process: OpenCV's parallel loops then run in sequence on
    // the thread that calls them.
    cv::setNumThreads(1);
}

} // namespace ovrano::faced
