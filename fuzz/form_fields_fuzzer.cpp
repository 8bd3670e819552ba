// Any text as the form body or query string of a request to the face service: the field finder and the
// form decoder.
#include "FuzzSupport.h"
#include "payload/encoding/Form.h"

#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ovrano;
    FuzzedDataProvider input(data, size);
    const std::string name = input.ConsumeRandomLengthString(16);
    const std::string text = input.ConsumeRemainingBytesAsString();
    const FormFields fields(text);
    for (const std::string_view wanted : {std::string_view(name), std::string_view("app_id"),
                                          std::string_view("app_key"), std::string_view("img")}) {
        const auto raw = fields.Raw(wanted);
        if (!raw) {
            continue;
        }
        // A value lies inside the text and holds no field separator.
        FUZZ_CHECK(raw->empty() ||
                   (raw->data() >= text.data() && raw->data() + raw->size() <= text.data() + text.size()));
        FUZZ_CHECK(raw->find('&') == std::string_view::npos);
        if (const auto decoded = FormDecode(*raw)) {
            FUZZ_CHECK(decoded->size() <= raw->size());
        }
    }
    static_cast<void>(FormDecode(text));
    return 0;
}
