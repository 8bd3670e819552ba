// Any bytes as the picture file of a detection request: reading, decoding, JPEG re-encoding, Base64 and
// form encoding. A payload, when there is one, must carry a JPEG of the picture's size.
#include "FuzzCheck.h"
#include "ImageDecode.h"
#include "ImagePayload.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <stdlib.h>
#include <string>
#include <unistd.h>

namespace {

// A file of the process's own in the temporary folder, rewritten for every input.
const std::string& PicturePath() {
    static const std::string path = [] {
        const char* folder = std::getenv("TMPDIR");
        std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/ovrano-fuzz-XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        FUZZ_CHECK(fd >= 0);
        ::close(fd);
        std::atexit([] { ::unlink(PicturePath().c_str()); });
        return pattern;
    }();
    return path;
}

// Undoes the form encoding of Base64 text, which leaves only %2B, %2F and %3D escaped.
std::string FormDecodeBase64(const std::string& text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            plain += text[i];
            continue;
        }
        FUZZ_CHECK(i + 2 < text.size());
        const std::string escape = text.substr(i + 1, 2);
        FUZZ_CHECK(escape == "2B" || escape == "2F" || escape == "3D");
        plain += escape == "2B" ? '+' : escape == "2F" ? '/' : '=';
        i += 2;
    }
    return plain;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream file(PicturePath(), std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        FUZZ_CHECK(file.good());
    }
    const std::string payload = GetBase64ImgA(PicturePath());
    if (payload.empty()) {
        return 0;
    }
    const auto jpeg = Base64Decode(FormDecodeBase64(payload));
    FUZZ_CHECK(jpeg.has_value());
    const auto sent = DecodeImage(jpeg->data(), jpeg->size());
    const auto original = DecodeImage(data, size);
    FUZZ_CHECK(sent.has_value() && original.has_value());
    // An orientation tag may turn the picture a quarter.
    FUZZ_CHECK((sent->width == original->width && sent->height == original->height) ||
               (sent->width == original->height && sent->height == original->width));
    return 0;
}
