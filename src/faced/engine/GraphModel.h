// A TensorFlow.js graph model read into the engine's network runner (NetRunner.h): the few operations
// that such detectors use (fused convolutions with a bias and an activation, per-channel convolutions,
// sums, ReLUs, max pools, zero padding, reshapes and identities, NHWC), each checked as it is read.
#pragma once

#include "faced/engine/NetRunner.h"
#include "faced/engine/WeightFile.h"
#include "platform/Expected.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ovrano::faced {

// A node the network gives back, of shape [1, rows, columns].
struct GraphOutput {
    std::string_view name;
    int rows = 0;
    int columns = 0;
};

// The graph of the model's JSON over the tensors of its weights manifest, for an input of
// [1, inputSize, inputSize, 3], with `outputs` as its outputs in that order (each map's values in the
// order of the reshaped node). Fails, naming the node, on an operation it does not run, attributes it
// does not support, a constant missing from the weights, shapes that do not fit, or an output missing
// or of another shape.
Expected<NetGraph> ReadGraphModel(std::string_view json, std::vector<WeightTensor>& tensors, int inputSize,
                                  std::span<const GraphOutput> outputs);

} // namespace ovrano::faced
