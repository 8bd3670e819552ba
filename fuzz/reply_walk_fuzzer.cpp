// Any text as a detection reply: the JSON reader and the walk that finds the face id in it.
#include "FuzzSupport.h"
#include "core/CompareWorkflow.h"
#include "platform/JsonPtr.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const ovrano::JsonPtr document(cJSON_Parse(text.c_str()));
    if (const char* faceId = ovrano::FindFaceId(document.get())) {
        // The id is text of the document's own.
        FUZZ_CHECK(std::strlen(faceId) <= text.size());
    }
    return 0;
}
