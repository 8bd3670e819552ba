/*
 * Copies each graph node's name, operation and inputs out of the parsed JSON, and decodes
 * attributes only when a caller asks for them. ReadNodes fills the node list and keeps just a
 * pointer to each attribute object; the attribute readers follow that pointer later, so the cJSON
 * tree has to be alive at every such call. Lookups lean on cJSON returning null for a null parent,
 * which lets a missing level fall through to the final type check or loop.
 */
#include "faced/engine/GraphNodes.h"

#include "payload/encoding/Base64.h"

#include <cstdlib>

namespace ovrano::faced {

const cJSON* ListAttr(const GraphNode& node, const char* key, const char* of) {
    return cJSON_GetObjectItemCaseSensitive(
        cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(node.attr, key), "list"), of);
}

std::optional<std::string> StringAttr(const GraphNode& node, const char* key) {
    const cJSON* value =
        cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(node.attr, key), "s");
    if (!cJSON_IsString(value)) {
        return std::nullopt;
    }
    const auto bytes = Base64Decode(value->valuestring);
    if (!bytes) {
        return std::nullopt;
    }
    return std::string(bytes->begin(), bytes->end());
}

std::optional<std::vector<long>> IntsAttr(const GraphNode& node, const char* key) {
    std::vector<long> result;
    const cJSON* item = nullptr;
    // A null list runs this loop zero times, so an absent attribute gives an empty vector; nullopt
    // comes from an item that does not parse.
    cJSON_ArrayForEach(item, ListAttr(node, key, "i")) {
        if (cJSON_IsString(item)) {
            char* end = nullptr;
            const long value = std::strtol(item->valuestring, &end, 10);
            // Text must be a number to its end: "2" gives 2, while "2x" stops at the x and an
            // empty string consumes nothing.
            if (end == item->valuestring || *end != '\0') {
                return std::nullopt;
            }
            result.push_back(value);
        } else if (cJSON_IsNumber(item)) {
            result.push_back(static_cast<long>(item->valuedouble));
        } else {
            return std::nullopt;
        }
    }
    return result;
}

std::vector<std::string> StringsAttr(const GraphNode& node, const char* key) {
    std::vector<std::string> result;
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, ListAttr(node, key, "s")) {
        const auto bytes = cJSON_IsString(item) ? Base64Decode(item->valuestring) : std::nullopt;
        // An item that fails to decode still takes a place, as an empty string, so later items
        // keep their index.
        result.push_back(bytes ? std::string(bytes->begin(), bytes->end()) : std::string());
    }
    return result;
}

// Returns nullopt on success; after an error, the nodes read before it remain in the vector.
std::optional<std::string> ReadNodes(const cJSON* root, std::vector<GraphNode>& nodes) {
    const cJSON* list =
        cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(root, "modelTopology"), "node");
    if (!cJSON_IsArray(list)) {
        return std::string("the model has no graph (modelTopology.node)");
    }
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, list) {
        GraphNode node;
        const cJSON* name = cJSON_GetObjectItemCaseSensitive(item, "name");
        const cJSON* op = cJSON_GetObjectItemCaseSensitive(item, "op");
        if (!cJSON_IsString(name) || !cJSON_IsString(op)) {
            return std::string("a node without name or operation");
        }
        node.name = name->valuestring;
        node.op = op->valuestring;
        node.attr = cJSON_GetObjectItemCaseSensitive(item, "attr");
        const cJSON* input = nullptr;
        cJSON_ArrayForEach(input, cJSON_GetObjectItemCaseSensitive(item, "input")) {
            if (!cJSON_IsString(input)) {
                return node.name + " has an input that is no name";
            }
            node.inputs.emplace_back(input->valuestring);
        }
        nodes.push_back(std::move(node));
    }
    return std::nullopt;
}

} // namespace ovrano::faced
