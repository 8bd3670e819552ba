// Any text as a detection reply: the JSON reader and the walk that finds the face id in it.
#include "CompareWorkflow.h"
#include "FuzzCheck.h"

#include <cjson/cJSON.h>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

struct JsonDeleter {
    void operator()(cJSON* node) const { cJSON_Delete(node); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::unique_ptr<cJSON, JsonDeleter> document(cJSON_Parse(text.c_str()));
    if (const char* faceId = FindFaceId(document.get())) {
        // The id is text of the document's own.
        FUZZ_CHECK(std::strlen(faceId) <= text.size());
    }
    return 0;
}
