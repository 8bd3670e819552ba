// Any bytes as a picture file: the JPEG, PNG and BMP decoders behind the payload and the face service.
#include "FuzzSupport.h"
#include "payload/image/Decode.h"
#include "payload/image/Limits.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ovrano;
    const auto image = DecodeImage(data, size);
    if (image) {
        FUZZ_CHECK(image->width > 0 && image->height > 0);
        FUZZ_CHECK(static_cast<std::uint64_t>(image->width) <= kMaxImageSide &&
                   static_cast<std::uint64_t>(image->height) <= kMaxImageSide);
        FUZZ_CHECK(image->pixels.size() == static_cast<std::size_t>(image->width) * image->height * 3);
    }
    return 0;
}
