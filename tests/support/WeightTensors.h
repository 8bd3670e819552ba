// Test help for the networks built from a manifest's tensors: the tensor of a name, to spoil it.
#pragma once

#include "faced/engine/WeightFile.h"

#include <algorithm>
#include <string>
#include <vector>

namespace ovrano::faced {

// The tensor of that name; the caller knows it is there.
inline WeightTensor& Named(std::vector<WeightTensor>& tensors, const std::string& name) {
    return *std::find_if(tensors.begin(), tensors.end(),
                         [&name](const WeightTensor& t) { return t.name == name; });
}

} // namespace ovrano::faced
