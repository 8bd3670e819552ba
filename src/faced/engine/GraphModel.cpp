/*
 * Turns a TensorFlow graph stored as JSON, together with its weights, into a NetGraph that can be
 * run. ReadGraphModel parses the nodes, Planner puts them in an order in which inputs come first
 * and checks each against the shapes of the maps it reads, and Build replays the resulting steps
 * into the graph. The RunPlan links the two halves: Planner gives every new map a slot number, and
 * Build keeps the graph node of each slot. Identity and Reshape add no step, they only give an
 * existing slot another name or shape. The first node at fault ends the reading with a message.
 */
#include "faced/engine/GraphModel.h"

#include "faced/engine/GraphNodes.h"
#include "platform/JsonPtr.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace ovrano::faced {

namespace {

// A map's shape without its batch dimension (always 1).
struct Shape {
    int height = 0;
    int width = 0;
    int channels = 0;
    bool operator==(const Shape&) const = default;
};

// Written with the batch dimension in front, so that messages show shapes as the model's own four
// sizes.
std::string Describe(const Shape& shape) {
    return "[1, " + std::to_string(shape.height) + ", " + std::to_string(shape.width) + ", " +
           std::to_string(shape.channels) + "]";
}

enum class Kind { kConv, kDepthwise, kAdd, kRelu, kMaxPool, kPad };

// One operation of the plan: inputs and output are slots of the maps of one run.
struct Step {
    Kind kind = Kind::kRelu;
    std::vector<std::size_t> inputs;
    std::size_t output = 0;
    std::size_t layer = 0; // of the convolutions or depthwise layers
    int size = 1;          // pooling window
    int stride = 1;
    bool same = true;
    std::array<int, 6> pads{}; // before and after: rows, columns, channels
    Shape shape;               // of the output
};

// The network's layers in an order that runs it, each reading the maps of earlier ones.
struct RunPlan {
    std::vector<ConvLayer> convs;
    std::vector<DepthwiseLayer> depthwise;
    std::vector<Step> steps;
    std::size_t slots = 0; // maps of the network, the input's and every step's output
    std::size_t input = 0;
    std::array<std::size_t, 4> outputs{};
};

// Turns the graph's nodes into the plan of a run, checking each as it goes.
class Planner {
public:
    // Keeps pointers into `tensors` and a reference to the plan, so both must outlive the planner.
    // When two tensors share a name, emplace keeps the first.
    Planner(std::vector<WeightTensor>& tensors, int inputSize, std::span<const GraphOutput> outputs,
            RunPlan& network)
        : m_network(network), m_inputSize(inputSize), m_outputs(outputs.begin(), outputs.end()) {
        for (WeightTensor& tensor : tensors) {
            m_weights.emplace(tensor.name, &tensor);
        }
    }

    // Plans the nodes in an order in which every input comes first; fails on a loop or a node at fault.
    std::optional<std::string> Plan(std::vector<GraphNode>& nodes) {
        // Orders the nodes by counting: each node waits for as many inputs as it lists and becomes
        // ready when the last of them is planned. The result is empty on success and otherwise the
        // message, as in the Plan methods below.
        std::map<std::string, std::size_t> byName;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (!byName.emplace(nodes[i].name, i).second) {
                return "two nodes are named " + nodes[i].name;
            }
        }
        std::vector<int> waiting(nodes.size(), 0);
        std::vector<std::vector<std::size_t>> readers(nodes.size());
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            for (std::string& input : nodes[i].inputs) {
                // TensorFlow may name a node's first output "conv:0", which is the node "conv".
                // The name is shortened in place because Input and Constant later look up the same
                // string.
                if (input.ends_with(":0")) {
                    input.resize(input.size() - 2);
                }
                const auto found = byName.find(input);
                if (found == byName.end()) {
                    return nodes[i].name + " reads " + input + ", which no node gives";
                }
                // A node that reads the same input twice is entered twice and waits for two, so
                // both counts still meet at zero.
                readers[found->second].push_back(i);
                ++waiting[i];
            }
        }
        std::vector<std::size_t> ready;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (waiting[i] == 0) {
                ready.push_back(i);
            }
        }
        std::size_t planned = 0;
        while (!ready.empty()) {
            // Taken from the end, so the order among ready nodes is arbitrary; only inputs before
            // readers is guaranteed.
            const std::size_t i = ready.back();
            ready.pop_back();
            if (auto error = PlanNode(nodes[i])) {
                return nodes[i].name + " (" + nodes[i].op + "): " + *error;
            }
            ++planned;
            for (const std::size_t reader : readers[i]) {
                if (--waiting[reader] == 0) {
                    ready.push_back(reader);
                }
            }
        }
        // Nodes on a loop, and those behind it, wait for each other and never become ready, so
        // fewer nodes are planned than the graph has.
        if (planned != nodes.size()) {
            return std::string("the graph has a loop");
        }
        // Four outputs are read whatever the span's length, so the caller must pass at least four.
        // A result of [1, rows, columns] is held as one row of `rows` pixels, hence the height of
        // 1 in the expected shape.
        for (std::size_t i = 0; i < 4; ++i) {
            const auto found = m_values.find(std::string(m_outputs[i].name));
            const Shape expected{1, m_outputs[i].rows, m_outputs[i].columns};
            if (found == m_values.end()) {
                return "the graph has no output " + std::string(m_outputs[i].name);
            }
            if (!(found->second.shape == expected)) {
                return "the output " + std::string(m_outputs[i].name) + " is " +
                       Describe(found->second.shape) + ", not " + Describe(expected);
            }
            m_network.outputs[i] = found->second.slot;
        }
        if (!m_input) {
            return std::string("the graph has no input");
        }
        return std::nullopt;
    }

private:
    // What a node's name stands for: a slot and the shape under which its readers see it. Several
    // names may share one slot, each with its own shape.
    struct Value {
        std::size_t slot = 0;
        Shape shape;
    };

    // Nodes arrive with their inputs already planned, so each shape needed is known. A failed
    // Input or Constant leaves its message in m_error, which the caller hands on.
    std::optional<std::string> PlanNode(const GraphNode& node) {
        if (node.op == "Const") {
            // A constant gets no entry in m_values. That is how Input tells it from a feature map,
            // while Constant finds it among the weights.
            if (!m_weights.contains(node.name)) {
                return std::string("the weights lack this constant");
            }
            return std::nullopt;
        }
        if (node.op == "Placeholder") {
            return PlanInput(node);
        }
        if (node.op == "Identity") {
            auto from = Input(node, 0, 1);
            if (!from) {
                return m_error;
            }
            m_values[node.name] = *from;
            return std::nullopt;
        }
        if (node.op == "Reshape") {
            return PlanReshape(node);
        }
        Step step;
        if (node.op == "_FusedConv2D") {
            return PlanConv(node, step);
        }
        if (node.op == "DepthwiseConv2dNative") {
            return PlanDepthwise(node, step);
        }
        if (node.op == "AddV2" || node.op == "Add") {
            // The second input is looked up only if the first was found, so m_error keeps the
            // message of the first failure.
            auto a = Input(node, 0, 2);
            auto b = a ? Input(node, 1, 2) : std::nullopt;
            if (!b) {
                return m_error;
            }
            // Both maps must have the same shape, as nothing is broadcast. A narrower map has to
            // pass through a Pad node first.
            if (!(a->shape == b->shape)) {
                return "adds " + Describe(a->shape) + " to " + Describe(b->shape);
            }
            step.kind = Kind::kAdd;
            return Emit(node, step, {a->slot, b->slot}, a->shape);
        }
        if (node.op == "Relu") {
            auto a = Input(node, 0, 1);
            if (!a) {
                return m_error;
            }
            step.kind = Kind::kRelu;
            return Emit(node, step, {a->slot}, a->shape);
        }
        if (node.op == "MaxPool") {
            return PlanMaxPool(node, step);
        }
        if (node.op == "Pad") {
            return PlanPad(node, step);
        }
        return "an operation this detector does not run";
    }

    std::optional<std::string> PlanInput(const GraphNode& node) {
        if (m_input) {
            return std::string("a second input");
        }
        std::vector<long> dims;
        const cJSON* dim = nullptr;
        cJSON_ArrayForEach(dim, cJSON_GetObjectItemCaseSensitive(
                                    cJSON_GetObjectItemCaseSensitive(
                                        cJSON_GetObjectItemCaseSensitive(node.attr, "shape"), "shape"),
                                    "dim")) {
            // Protobuf's JSON form writes 64-bit integers as strings, such as "128". A size of
            // another type becomes 0 and a missing shape leaves the list empty, so neither matches
            // below.
            const cJSON* size = cJSON_GetObjectItemCaseSensitive(dim, "size");
            dims.push_back(cJSON_IsString(size) ? std::strtol(size->valuestring, nullptr, 10) : 0);
        }
        const std::vector<long> expected = {1, m_inputSize, m_inputSize, 3};
        // A batch of -1 means any batch size and is accepted like 1: for an input size of 128,
        // both [1, 128, 128, 3] and [-1, 128, 128, 3] pass.
        if (dims != expected && !(dims.size() == 4 && dims[0] == -1 &&
                                  std::equal(dims.begin() + 1, dims.end(), expected.begin() + 1))) {
            return "the input is not [1, " + std::to_string(m_inputSize) + ", " +
                   std::to_string(m_inputSize) + ", 3]";
        }
        m_input = true;
        // No step can be planned before the input, since every step reads a map, so this slot is
        // 0.
        m_network.input = m_network.slots;
        m_values[node.name] = {m_network.slots++, {m_inputSize, m_inputSize, 3}};
        return std::nullopt;
    }

    // The attributes every convolution and pooling shares: NHWC, no dilation, equal strides along rows
    // and columns, "SAME" or "VALID" padding.
    std::optional<std::string> Window(const GraphNode& node, Step& step) {
        const auto format = StringAttr(node, "data_format");
        // A node without the attribute is taken as NHWC, TensorFlow's default.
        if (format && *format != "NHWC") {
            return "data format " + *format;
        }
        const auto dilations = IntsAttr(node, "dilations");
        if (!dilations || std::any_of(dilations->begin(), dilations->end(), [](long d) { return d != 1; })) {
            return std::string("dilations other than 1");
        }
        const auto strides = IntsAttr(node, "strides");
        if (!strides || strides->size() != 4 || (*strides)[0] != 1 || (*strides)[3] != 1 ||
            (*strides)[1] != (*strides)[2] || (*strides)[1] < 1 || (*strides)[1] > 64) {
            return std::string("strides other than [1, s, s, 1]");
        }
        step.stride = static_cast<int>((*strides)[1]);
        const auto padding = StringAttr(node, "padding");
        if (!padding || (*padding != "SAME" && *padding != "VALID")) {
            return std::string("padding other than SAME or VALID");
        }
        step.same = *padding == "SAME";
        // cJSON counts a missing list as 0 entries, so the attribute may be absent or empty.
        const cJSON* explicitPads = ListAttr(node, "explicit_paddings", "i");
        if (cJSON_GetArraySize(explicitPads) != 0) {
            return std::string("explicit paddings");
        }
        return std::nullopt;
    }

    std::optional<std::string> PlanConv(const GraphNode& node, Step& step) {
        // Expects the map, the filters and the bias as inputs. This call also checks their number,
        // which Constant relies on when it indexes them.
        auto x = Input(node, 0, 3);
        if (!x) {
            return m_error;
        }
        if (auto error = Window(node, step)) {
            return error;
        }
        const std::vector<std::string> fused = StringsAttr(node, "fused_ops");
        Activation activation = Activation::kNone;
        // The list is compared whole and in order, so the bias must come first and at most one
        // activation may follow it.
        if (fused == std::vector<std::string>{"BiasAdd", "Relu"}) {
            activation = Activation::kRelu;
        } else if (fused == std::vector<std::string>{"BiasAdd", "Relu6"}) {
            activation = Activation::kRelu6;
        } else if (fused != std::vector<std::string>{"BiasAdd"}) {
            return std::string("fused operations other than BiasAdd and an optional Relu");
        }
        const WeightTensor* filters = Constant(node, 1);
        const WeightTensor* bias = filters ? Constant(node, 2) : nullptr;
        if (!bias) {
            return m_error;
        }
        // TensorFlow stores filters as [rows, columns, in, out]. They must be square, because one
        // size serves both directions, and `in` must equal the channels of the map read.
        const std::vector<int>& f = filters->shape;
        if (f.size() != 4 || f[0] != f[1] || f[0] < 1 || f[2] != x->shape.channels || f[3] < 1) {
            return filters->name + " is not [k, k, " + std::to_string(x->shape.channels) + ", out]";
        }
        if (bias->shape != std::vector<int>{f[3]}) {
            return bias->name + " is not [" + std::to_string(f[3]) + "]";
        }
        const Extent rows = WindowExtent(x->shape.height, f[0], step.stride, step.same);
        const Extent cols = WindowExtent(x->shape.width, f[0], step.stride, step.same);
        // Without padding, a 5 x 5 window finds no place on a 3 x 3 map, so such a node is refused
        // before a step is made.
        if (rows.out < 1 || cols.out < 1) {
            return std::string("a window larger than its input");
        }
        step.kind = Kind::kConv;
        // The index is taken before the push, so it names the layer added next.
        step.layer = m_network.convs.size();
        m_network.convs.push_back(
            {f[0], step.stride, f[2], f[3], step.same, activation, filters->values, bias->values});
        return Emit(node, step, {x->slot}, {rows.out, cols.out, f[3]});
    }

    std::optional<std::string> PlanDepthwise(const GraphNode& node, Step& step) {
        auto x = Input(node, 0, 2);
        if (!x) {
            return m_error;
        }
        if (auto error = Window(node, step)) {
            return error;
        }
        if (!step.same) {
            return std::string("padding other than SAME");
        }
        // The node has two inputs, so there is no bias to read, and an activation follows as a
        // Relu node of its own.
        const WeightTensor* filters = Constant(node, 1);
        if (!filters) {
            return m_error;
        }
        const std::vector<int>& f = filters->shape;
        // The last size is the number of outputs per channel. Only 1 is accepted, so the map keeps
        // its channel count.
        if (f.size() != 4 || f[0] != f[1] || f[0] < 1 || f[2] != x->shape.channels || f[3] != 1) {
            return filters->name + " is not [k, k, " + std::to_string(x->shape.channels) + ", 1]";
        }
        const Extent rows = WindowExtent(x->shape.height, f[0], step.stride, true);
        const Extent cols = WindowExtent(x->shape.width, f[0], step.stride, true);
        step.kind = Kind::kDepthwise;
        step.layer = m_network.depthwise.size();
        m_network.depthwise.push_back({f[0], step.stride, f[2], Activation::kNone, filters->values, {}, {}});
        return Emit(node, step, {x->slot}, {rows.out, cols.out, f[2]});
    }

    std::optional<std::string> PlanMaxPool(const GraphNode& node, Step& step) {
        auto x = Input(node, 0, 1);
        if (!x) {
            return m_error;
        }
        if (auto error = Window(node, step)) {
            return error;
        }
        const auto size = IntsAttr(node, "ksize");
        if (!size || size->size() != 4 || (*size)[0] != 1 || (*size)[3] != 1 || (*size)[1] != (*size)[2] ||
            (*size)[1] < 1 || (*size)[1] > 8) {
            return std::string("a window other than [1, k, k, 1]");
        }
        step.size = static_cast<int>((*size)[1]);
        const Extent rows = WindowExtent(x->shape.height, step.size, step.stride, step.same);
        const Extent cols = WindowExtent(x->shape.width, step.size, step.stride, step.same);
        if (rows.out < 1 || cols.out < 1) {
            return std::string("a window larger than its input");
        }
        step.kind = Kind::kMaxPool;
        return Emit(node, step, {x->slot}, {rows.out, cols.out, x->shape.channels});
    }

    // Works out the padded shape from a constant of four pairs, before and after, for batch, rows,
    // columns and channels. With the values 0, 0, 1, 2, 0, 0, 0, 64, a 16 x 16 x 64 map becomes 19
    // x 16 x 128.
    std::optional<std::string> PlanPad(const GraphNode& node, Step& step) {
        auto x = Input(node, 0, 2);
        if (!x) {
            return m_error;
        }
        const WeightTensor* pads = Constant(node, 1);
        if (!pads) {
            return m_error;
        }
        if (pads->shape != std::vector<int>{4, 2} || pads->values[0] != 0 || pads->values[1] != 0) {
            return pads->name + " is not [4, 2] with the batch unpadded";
        }
        // The batch pair takes the first two values, so pads[i] comes from value 2 + i.
        for (int i = 0; i < 6; ++i) {
            const float pad = pads->values[2 + i];
            // Weights are floats, so the count must be shown to be whole before the cast. A NaN
            // fails here too, as it is unequal to itself.
            if (pad < 0 || pad > 4096 || pad != std::floor(pad)) {
                return pads->name + " pads by " + std::to_string(pad);
            }
            step.pads[i] = static_cast<int>(pad);
        }
        step.kind = Kind::kPad;
        return Emit(node, step, {x->slot},
                    {x->shape.height + step.pads[0] + step.pads[1],
                     x->shape.width + step.pads[2] + step.pads[3],
                     x->shape.channels + step.pads[4] + step.pads[5]});
    }

    // A reshape keeps the values in their order: the map is seen under the new shape, [1, rows, columns]
    // as one row of `rows` pixels.
    std::optional<std::string> PlanReshape(const GraphNode& node) {
        auto x = Input(node, 0, 2);
        if (!x) {
            return m_error;
        }
        const WeightTensor* target = Constant(node, 1);
        if (!target) {
            return m_error;
        }
        const std::vector<float>& dims = target->values;
        // Each size must be given outright: a -1, which TensorFlow would work out itself, is
        // refused. The upper limit of 2^20 keeps the product of three sizes within 2^60, which a
        // 64-bit long holds.
        if (target->shape.size() != 1 || (dims.size() != 3 && dims.size() != 4) || dims[0] != 1 ||
            std::any_of(dims.begin(), dims.end(), [](float d) { return d < 1 || d > 1 << 20; })) {
            return target->name + " is not a shape [1, ...] of three or four positive sizes";
        }
        const Shape shape = dims.size() == 3 ? Shape{1, static_cast<int>(dims[1]), static_cast<int>(dims[2])}
                                             : Shape{static_cast<int>(dims[1]), static_cast<int>(dims[2]),
                                                     static_cast<int>(dims[3])};
        const auto count = [](const Shape& s) { return static_cast<long>(s.height) * s.width * s.channels; };
        // A 16 x 16 x 32 map may become [1, 512, 16], since both hold 8192 values.
        if (count(shape) != count(x->shape)) {
            return "reshapes " + Describe(x->shape) + " into another number of values";
        }
        // The slot stays the same and no step is added. The new shape is known to the planner
        // alone; Build hands on the map as the step before made it.
        m_values[node.name] = {x->slot, shape};
        return std::nullopt;
    }

    // The map that the node's input `index` names; fails on a constant or a wrong count of inputs.
    std::optional<Value> Input(const GraphNode& node, std::size_t index, std::size_t count) {
        if (node.inputs.size() != count) {
            m_error = std::to_string(node.inputs.size()) + " inputs, not " + std::to_string(count);
            return std::nullopt;
        }
        const auto found = m_values.find(node.inputs[index]);
        if (found == m_values.end()) {
            m_error = "input " + node.inputs[index] + " is no feature map";
            return std::nullopt;
        }
        return found->second;
    }

    // Looks the input up among the weights and returns null with m_error set if it is not there.
    // The index is not checked, so Input must have confirmed the number of inputs first.
    const WeightTensor* Constant(const GraphNode& node, std::size_t index) {
        const auto found = m_weights.find(node.inputs[index]);
        if (found == m_weights.end()) {
            m_error = "input " + node.inputs[index] + " is no constant of the weights";
            return nullptr;
        }
        return found->second;
    }

    // Finishes a step: gives its result a fresh slot, appends it to the plan and records the
    // node's name, so that later nodes can read it. Because nodes are planned after their inputs,
    // the order of appending is also an order that runs.
    std::optional<std::string> Emit(const GraphNode& node, Step& step, std::vector<std::size_t> inputs,
                                    const Shape& shape) {
        step.inputs = std::move(inputs);
        step.output = m_network.slots++;
        step.shape = shape;
        // The step is moved away here, so its slot is read back from the plan below.
        m_network.steps.push_back(std::move(step));
        m_values[node.name] = {m_network.steps.back().output, shape};
        return std::nullopt;
    }

    RunPlan& m_network;
    int m_inputSize;
    std::vector<GraphOutput> m_outputs;
    std::map<std::string, WeightTensor*> m_weights;
    std::map<std::string, Value> m_values;
    bool m_input = false;
    std::string m_error;
};

// The plan as a graph for the runner: its outputs in the order of the plan's.
NetGraph Build(const RunPlan& plan, int inputSize) {
    NetGraph graph(inputSize, inputSize, 3);
    // Every slot starts as the graph's input, and no step writes the input's slot, so that one
    // keeps the value. The others are overwritten by their step before a later step reads them.
    std::vector<NetGraph::Node> nodes(plan.slots, NetGraph::kInput);
    for (const Step& step : plan.steps) {
        // Every kind of step has at least one input; only kAdd reads a second.
        const NetGraph::Node x = nodes[step.inputs[0]];
        NetGraph::Node& out = nodes[step.output];
        switch (step.kind) {
        case Kind::kConv:
            out = graph.Conv(x, plan.convs[step.layer]);
            break;
        case Kind::kDepthwise:
            out = graph.Depthwise(x, plan.depthwise[step.layer]);
            break;
        case Kind::kAdd:
            out = graph.Sum({x, nodes[step.inputs[1]]});
            break;
        case Kind::kRelu:
            out = graph.Relu(x);
            break;
        case Kind::kMaxPool:
            out = graph.MaxPool(x, step.size, step.stride, step.same);
            break;
        case Kind::kPad:
            out = graph.Pad(x, step.pads);
            break;
        }
    }
    // Callers tell the outputs apart by position, so they are added in the order in which they
    // were asked for.
    for (const std::size_t output : plan.outputs) {
        graph.Output(nodes[output]);
    }
    return graph;
}

} // namespace

Expected<NetGraph> ReadGraphModel(std::string_view json, std::vector<WeightTensor>& tensors, int inputSize,
                                  std::span<const GraphOutput> outputs) {
    // The nodes' attributes point into this JSON tree, so root has to live until planning is done.
    JsonPtr root(cJSON_ParseWithLength(json.data(), json.size()));
    if (!root) {
        return Failure{"the model is not JSON"};
    }
    std::vector<GraphNode> nodes;
    if (auto error = ReadNodes(root.get(), nodes)) {
        return Failure{*error};
    }
    RunPlan plan;
    Planner planner(tensors, inputSize, outputs, plan);
    if (auto error = planner.Plan(nodes)) {
        return Failure{*error};
    }
    return Build(plan, inputSize);
}

} // namespace ovrano::faced
