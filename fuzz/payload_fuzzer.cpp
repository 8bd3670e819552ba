// Any bytes as the picture file of a detection request: reading, decoding, JPEG re-encoding, Base64 and
// form encoding. A payload, when there is one, holds only letters, digits and escapes, and carries a
// JPEG of the picture's size.
#include "FuzzSupport.h"
#include "payload/encoding/Base64.h"
#include "payload/encoding/Form.h"
#include "payload/image/Decode.h"
#include "support/PictureBytes.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

namespace ovrano {
namespace {

void FuzzOne(const std::uint8_t* data, std::size_t size) {
    static const std::string path = fuzz::ScratchFolder() + "/picture";
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        FUZZ_CHECK(file.good());
    }
    const std::string payload = GetBase64ImgA(path);
    if (payload.empty()) {
        return;
    }
    FUZZ_CHECK(payload.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789%") ==
               std::string::npos);
    const auto base64 = FormDecode(payload);
    FUZZ_CHECK(base64.has_value());
    const auto jpeg = Base64Decode(*base64);
    FUZZ_CHECK(jpeg.has_value());
    const auto sent = DecodeImage(jpeg->data(), jpeg->size());
    const auto original = DecodeImage(data, size);
    FUZZ_CHECK(sent.has_value() && original.has_value());
    // An orientation tag may turn the picture a quarter.
    FUZZ_CHECK((sent->width == original->width && sent->height == original->height) ||
               (sent->width == original->height && sent->height == original->width));
}

} // namespace
} // namespace ovrano

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ovrano::FuzzOne(data, size);
    return 0;
}
