// Any bytes as the picture of a detection request: the header reader that the face service trusts to
// refuse pictures over its pixel limit before they are decoded. Where the decoder takes a picture, the
// header reader must have seen the same size.
#include "FuzzSupport.h"
#include "payload/image/Decode.h"
#include "payload/image/Sniff.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ovrano;
    const auto declared = PeekImageSize(data, size);
    const auto image = DecodeImage(data, size);
    if (image) {
        FUZZ_CHECK(declared.has_value());
        // An orientation tag may turn the decoded picture a quarter.
        const std::uint64_t w = declared->width;
        const std::uint64_t h = declared->height;
        FUZZ_CHECK(w * h ==
                   static_cast<std::uint64_t>(image->width) * static_cast<std::uint64_t>(image->height));
    }
    return 0;
}
