// The nodes of a TensorFlow.js graph model as its JSON holds them, and their attributes: what
// GraphModel.cpp reads a network from. Borrowed from the parsed JSON, which must outlive them.
#pragma once

#include <cjson/cJSON.h>
#include <optional>
#include <string>
#include <vector>

namespace ovrano::faced {

struct GraphNode {
    std::string name;
    std::string op;
    std::vector<std::string> inputs;
    const cJSON* attr = nullptr;
};

// The list of a list attribute ("s" for strings, "i" for integers); null when absent.
const cJSON* ListAttr(const GraphNode& node, const char* key, const char* of);
// A string attribute: TensorFlow.js writes them in Base64.
std::optional<std::string> StringAttr(const GraphNode& node, const char* key);
// A list attribute of integers (written as text or numbers); nullopt when absent or not such a list.
std::optional<std::vector<long>> IntsAttr(const GraphNode& node, const char* key);
// A list attribute of strings (Base64); empty when absent.
std::vector<std::string> StringsAttr(const GraphNode& node, const char* key);

// The nodes of the model's JSON (modelTopology.node); an error names what is wrong.
std::optional<std::string> ReadNodes(const cJSON* root, std::vector<GraphNode>& nodes);

} // namespace ovrano::faced
