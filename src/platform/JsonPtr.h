// The owner of a cJSON tree: deletes the whole tree when it goes.
#pragma once

#include <cjson/cJSON.h>
#include <memory>

namespace ovrano {

struct JsonDeleter {
    void operator()(cJSON* json) const { cJSON_Delete(json); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

} // namespace ovrano
